/** Runs `task` once the page's next frame has been painted: a timer set in a frame's callback runs after it. */
export function afterNextPaint(task: () => void): void {
  requestAnimationFrame(() => setTimeout(task));
}
