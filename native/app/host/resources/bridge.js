// window.__native.invoke(name, args): a Promise of the command's answer. It
// resolves with the JSON value and rejects with the error text.
//
// Calls made in one turn of the page's script go to the host as one message,
// and answers that are ready together come back as one: every message costs
// a crossing between the page's process and the host's, and the monitor's
// tick makes a dozen calls at once.
(function () {
  'use strict';
  if (window.__native) {
    return;
  }
  let nextId = 1;
  const pending = new Map();
  let host = null;
  const outbox = [];
  let flushQueued = false;

  function settle(id, ok, hasValue, value) {
    const call = pending.get(id);
    if (!call) {
      return;
    }
    pending.delete(id);
    if (!hasValue) {
      call.reject('the answer of ' + call.name + ' is not valid JSON');
    } else if (ok) {
      call.resolve(value);
    } else {
      call.reject(value);
    }
  }

  // One message of answers: [[id, ok, value], ...]; an entry without a value
  // stands for an answer that was not valid JSON.
  function settleAll(answersJson) {
    let answers;
    try {
      answers = JSON.parse(answersJson);
    } catch (error) {
      return;
    }
    for (const answer of answers) {
      settle(answer[0], answer[1], answer.length > 2, answer[2]);
    }
  }

  function flush() {
    flushQueued = false;
    if (host && outbox.length > 0) {
      // A property write: unlike a method call, it is not answered.
      host.calls = JSON.stringify(outbox.splice(0));
    }
  }

  function queue(id, name, argsJson) {
    outbox.push([id, name, argsJson]);
    if (!flushQueued) {
      flushQueued = true;
      queueMicrotask(flush);
    }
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
      queue(id, name, argsJson);
    });
  }

  Object.defineProperty(window, '__native', {
    value: Object.freeze({ invoke: invoke }),
    writable: false,
    configurable: false,
  });

  new QWebChannel(qt.webChannelTransport, function (channel) {
    host = channel.objects.bridge;
    host.replies.connect(settleAll);
    flush();
  });
})();
