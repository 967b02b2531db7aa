// window.__native.invoke(name, args): a Promise of the command's answer. It
// resolves with the JSON value and rejects with the error text.
(function () {
  'use strict';
  if (window.__native) {
    return;
  }
  let nextId = 1;
  const pending = new Map();
  let host = null;
  const waiting = [];

  function settle(id, ok, json) {
    const call = pending.get(id);
    if (!call) {
      return;
    }
    pending.delete(id);
    let value;
    try {
      value = JSON.parse(json);
    } catch (error) {
      call.reject('the answer of ' + call.name + ' is not valid JSON');
      return;
    }
    if (ok) {
      call.resolve(value);
    } else {
      call.reject(value);
    }
  }

  function send(id, name, argsJson) {
    host.invoke(id, name, argsJson);
  }

  function invoke(name, args) {
    return new Promise(function (resolve, reject) {
      if (typeof name !== 'string') {
        reject('the command name must be a text');
        return;
      }
      let argsJson;
      try {
        argsJson = JSON.stringify(args === undefined ? {} : args);
      } catch (error) {
        reject('the arguments of ' + name + ' cannot be sent: ' + String(error));
        return;
      }
      if (argsJson === undefined) {
        argsJson = '{}';
      }
      const id = nextId++;
      pending.set(id, { name: name, resolve: resolve, reject: reject });
      if (host) {
        send(id, name, argsJson);
      } else {
        waiting.push([id, name, argsJson]);
      }
    });
  }

  Object.defineProperty(window, '__native', {
    value: Object.freeze({ invoke: invoke }),
    writable: false,
    configurable: false,
  });

  new QWebChannel(qt.webChannelTransport, function (channel) {
    host = channel.objects.bridge;
    host.reply.connect(settle);
    for (const call of waiting.splice(0)) {
      send(call[0], call[1], call[2]);
    }
  });
})();
