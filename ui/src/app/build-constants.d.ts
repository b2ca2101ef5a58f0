// Values the page's build puts in (vite.config.ts).
declare const __TRELVANIS_VERSION__: string;
