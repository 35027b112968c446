/**
 * What each chart was last given, kept on the window only while WebDriver drives the page, so the
 * end-to-end tests compare the data of a chart instead of its pixels. Outside automation it does nothing.
 */
export function publishChartData(name: string, data: unknown): void {
  if (!navigator.webdriver) return;
  const target = window as unknown as { __kerbelleCharts?: Record<string, unknown> };
  target.__kerbelleCharts ??= {};
  target.__kerbelleCharts[name] = JSON.parse(JSON.stringify(data));
}
