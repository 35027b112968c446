import { defineStore } from 'pinia';

import { resolveResource } from '../shell/path';
import { GALLERY_RESOURCE_FOLDER, PICTURES_CATALOGUE, type GalleryPicture } from './catalogue';

export type ResolvedPicture = GalleryPicture & { path: string };

export const useMediaStore = defineStore('media', {
  state: () => ({
    /** The catalogue's pictures with their paths on this machine, in catalogue order; empty until resolved. */
    picturesList: {} as Record<string, ResolvedPicture>,
    loaded: false,
  }),

  actions: {
    /**
     * Resolves every built-in picture's path at once and then replaces the list whole. On a failure the
     * console has the only trace and the returned promise never settles: nobody waits for it, and a
     * rejection would reach the teacher as a red notice about a list the gallery can live without.
     */
    updatePicturesPath(): Promise<void> {
      const rows = Object.entries(PICTURES_CATALOGUE);
      return Promise.all(
        rows.map(([, picture]) => resolveResource(GALLERY_RESOURCE_FOLDER + picture.url)),
      ).then(
        (paths) => {
          const list: Record<string, ResolvedPicture> = {};
          rows.forEach(([key, picture], index) => {
            list[key] = { ...picture, tags: [...picture.tags], path: paths[index] };
          });
          this.picturesList = list;
          this.loaded = true;
        },
        (error: unknown) => {
          console.error('Error updating pictures path:', error);
          return new Promise<void>(() => undefined);
        },
      );
    },
  },
});
