// The program's version: the one the running program carries, else the
// project's version that the page's build was given. Both come from the
// project's one version in CMakeLists.txt.
import { programVersion } from '../shell/version';

// Kept in the bundle in a form the build's version check can find.
const built = 'trelvanis-version:' + __TRELVANIS_VERSION__;

export const appVersion: string = programVersion() ?? built.slice('trelvanis-version:'.length);
