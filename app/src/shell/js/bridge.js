// The shell's interface for the page, injected into every page of the window
// before the page's own scripts run. The page uses window.__TRELVANIS__ (or the
// module js/shell.js over it) and never touches the web channel itself.
(function () {
  'use strict';
  if (window.__TRELVANIS__) return;

  let nextCall = 1;
  const pending = new Map(); // call id -> {resolve, reject}
  const listeners = new Map(); // listener id -> {event, handler}
  let nextChannel = 1;
  const channels = new Map(); // channel id -> handler of one call's messages

  // The engine hands every message to qt.webChannelTransport.onmessage, and
  // a QWebChannel takes that over when it is made: a second channel made by
  // any script would receive the interface's answers, and its messages could
  // undo the interface's signal connections. So the interface keeps the
  // transport to itself: it talks through a private front, the real
  // transport delivers only to that front, and anything else that tries to
  // send on it or take it over is refused.
  function claimTransport() {
    const real = qt.webChannelTransport;
    const send = real.send;
    const front = {
      onmessage: null,
      send: function (data) {
        send.call(real, data);
      },
    };
    const refuse = function () {
      throw new Error('Канал связи с программой занят');
    };
    const fixed = function (value) {
      return { value: value, writable: false, configurable: false, enumerable: true };
    };
    Object.defineProperty(
      real,
      'onmessage',
      fixed(function (message) {
        if (front.onmessage) front.onmessage(message);
      }),
    );
    Object.defineProperty(real, 'send', fixed(refuse));
    // The native send may live on the transport's prototype too.
    const proto = Object.getPrototypeOf(real);
    if (proto && proto !== Object.prototype && Object.prototype.hasOwnProperty.call(proto, 'send')) {
      Object.defineProperty(proto, 'send', fixed(refuse));
    }
    Object.freeze(real);
    Object.freeze(qt);
    Object.defineProperty(window, 'qt', fixed(qt));
    return front;
  }

  const ready = new Promise(function (resolve, reject) {
    if (typeof qt === 'undefined' || !qt.webChannelTransport || typeof QWebChannel === 'undefined') {
      reject('Канал связи с программой недоступен');
      return;
    }
    new QWebChannel(claimTransport(), function (channel) {
      const shell = channel.objects.shell;
      shell.answered.connect(function (id, ok, payload) {
        const p = pending.get(id);
        if (!p) return;
        pending.delete(id);
        if (!ok) {
          p.reject(payload);
          return;
        }
        let value = null;
        try {
          value = JSON.parse(payload);
        } catch (e) {
          p.reject(String(e));
          return;
        }
        p.resolve(value);
      });
      shell.event.connect(function (name, payload) {
        let value = null;
        try {
          value = JSON.parse(payload);
        } catch (e) {
          return;
        }
        listeners.forEach(function (l, id) {
          if (l.event === name) {
            try {
              l.handler({ event: name, id: id, payload: value });
            } catch (e) {
              console.error(e);
            }
          }
        });
      });
      shell.channel_message.connect(function (id, payload) {
        const handler = channels.get(id);
        if (!handler) return;
        let value = null;
        try {
          value = JSON.parse(payload);
        } catch (e) {
          return;
        }
        try {
          handler(value);
        } catch (e) {
          console.error(e);
        }
      });
      resolve(shell);
    });
  });

  function send(method, name, args) {
    return ready.then(function (shell) {
      return new Promise(function (resolve, reject) {
        const id = nextCall++;
        pending.set(id, { resolve: resolve, reject: reject });
        shell[method](id, name, JSON.stringify(args === undefined ? {} : args));
      });
    });
  }
  const op = function (name, args) {
    return send('op', name, args);
  };

  window.__TRELVANIS__ = Object.freeze({
    // A back-end command: resolves with its JSON answer, rejects with its text.
    invoke: function (command, args) {
      return send('call', command, args);
    },
    // Resolves with a function that ends the subscription.
    listen: function (event, handler) {
      return op('event:listen', { event: event }).then(function (id) {
        listeners.set(id, { event: event, handler: handler });
        return function unlisten() {
          if (!listeners.delete(id)) return;
          op('event:unlisten', { event: event, id: id }).catch(function () {});
        };
      });
    },
    dialog: Object.freeze({
      // {title, filters: [{name, extensions}], multiple, defaultPath} -> path, [paths] or null
      open: function (options) {
        return op('dialog:open', options || {});
      },
      // {title, filters, defaultPath} -> path or null
      save: function (options) {
        return op('dialog:save', options || {});
      },
      message: function (message, options) {
        return op('dialog:message', Object.assign({}, options, { message: message }));
      },
      ask: function (message, options) {
        return op('dialog:ask', Object.assign({}, options, { message: message }));
      },
      confirm: function (message, options) {
        return op('dialog:confirm', Object.assign({}, options, { message: message }));
      },
    }),
    process: Object.freeze({
      exit: function (code) {
        return op('process:exit', { code: code === undefined ? 0 : code });
      },
      relaunch: function () {
        return op('process:restart', {});
      },
    }),
    updater: Object.freeze({
      // Resolves with null (no newer version) or the update's handle (UpdateHandle in ui/src/shell/generated/records.ts).
      check: function () {
        return op('updater:check', {});
      },
      // onEvent receives the download's events (UpdateDownloadEvent in ui/src/shell/generated/records.ts).
      downloadAndInstall: function (update, onEvent) {
        const channel = nextChannel++;
        if (typeof onEvent === 'function') channels.set(channel, onEvent);
        const done = function () {
          channels.delete(channel);
        };
        return op('updater:download_and_install', { rid: update && update.rid, channel: channel }).then(
          function (v) {
            done();
            return v;
          },
          function (e) {
            done();
            throw e;
          },
        );
      },
      // Gives up the download under way; downloadAndInstall then rejects.
      cancel: function () {
        return op('updater:cancel', {});
      },
    }),
    opener: Object.freeze({
      openUrl: function (url) {
        return op('opener:open_url', { url: url });
      },
    }),
    app: Object.freeze({
      // The program's version, put in by the program when it injects this script.
      version: '@PACKAGE_VERSION@',
      getName: function () {
        return op('app:name', {});
      },
      getVersion: function () {
        return op('app:version', {});
      },
    }),
    window: Object.freeze({
      title: function () {
        return op('window:title', {});
      },
      innerSize: function () {
        return op('window:inner_size', {});
      },
      scaleFactor: function () {
        return op('window:scale_factor', {});
      },
      isMaximized: function () {
        return op('window:is_maximized', {});
      },
      isMinimized: function () {
        return op('window:is_minimized', {});
      },
      currentMonitor: function () {
        return op('window:current_monitor', {});
      },
      toggleMaximize: function () {
        return op('window:toggle_maximize', {});
      },
      setTitle: function (title) {
        return op('window:set_title', { title: title });
      },
      setSize: function (width, height) {
        return op('window:set_size', { width: width, height: height });
      },
    }),
  });
})();
