// The program's version, the same text as the configuration's.
export const appVersion = '0.3.0';
