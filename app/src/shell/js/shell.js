// The page's module over the shell's interface (window.__TRELVANIS__, which the
// program injects before the page's scripts run). Import from here; never use
// the web channel directly.
function shell() {
  const api = typeof window !== 'undefined' ? window.__TRELVANIS__ : undefined;
  if (!api) throw new Error('Trelvanis shell interface is not available');
  return api;
}

export function invoke(command, args) {
  return shell().invoke(command, args);
}
export function listen(event, handler) {
  return shell().listen(event, handler);
}

export const dialog = {
  open: (options) => shell().dialog.open(options),
  save: (options) => shell().dialog.save(options),
  message: (message, options) => shell().dialog.message(message, options),
  ask: (message, options) => shell().dialog.ask(message, options),
  confirm: (message, options) => shell().dialog.confirm(message, options),
};

export const process = {
  exit: (code = 0) => shell().process.exit(code),
  relaunch: () => shell().process.relaunch(),
};

export const updater = {
  check: () => shell().updater.check(),
  downloadAndInstall: (update, onEvent) => shell().updater.downloadAndInstall(update, onEvent),
  cancel: () => shell().updater.cancel(),
};

export const opener = { openUrl: (url) => shell().opener.openUrl(url) };
export const appInfo = { getName: () => shell().app.getName(), getVersion: () => shell().app.getVersion() };

// The version of the program that runs the page, or null outside the program.
export function programVersion() {
  const api = typeof window !== 'undefined' ? window.__TRELVANIS__ : undefined;
  const v = api && api.app && api.app.version;
  return typeof v === 'string' && !v.startsWith('@') ? v : null;
}
export const appWindow = {
  title: () => shell().window.title(),
  innerSize: () => shell().window.innerSize(),
  scaleFactor: () => shell().window.scaleFactor(),
  isMaximized: () => shell().window.isMaximized(),
  isMinimized: () => shell().window.isMinimized(),
  currentMonitor: () => shell().window.currentMonitor(),
  toggleMaximize: () => shell().window.toggleMaximize(),
};
