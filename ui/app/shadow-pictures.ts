/** The pictures the skill cards paint as their and their buttons' shadows (assets/styles/global.css). */
export const SHADOW_PICTURES = ['/card-shadow.png', '/button-shadow.png'];

/**
 * Once the first frame is painted, the shadow pictures fetched and decoded, so that the first card that
 * carries them (the pupil page's, the quick addition's, the group validation's) is painted with its shadow
 * rather than without it for a frame.
 */
export function preloadShadowPictures(): void {
  for (const source of SHADOW_PICTURES) {
    const picture = new Image();
    picture.src = source;
    picture.decode().catch(() => undefined);
  }
}
