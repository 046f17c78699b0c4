// Bun as the chat peer: every client subscribes to one topic and every message is published to it,
// which reaches every client, the sender included. No idle limit and no drops under backpressure,
// like the server it is compared with.
const port = Number(process.env.PORT);

const server = Bun.serve({
  hostname: '127.0.0.1',
  port,
  fetch(req, srv) {
    if (new URL(req.url).pathname === '/websocket/Websocket' && srv.upgrade(req)) return undefined;
    return new Response('Not Found', { status: 404, headers: { 'content-type': 'text/plain; charset=utf-8' } });
  },
  websocket: {
    perMessageDeflate: false,
    idleTimeout: 0,
    sendPings: false,
    maxPayloadLength: 64 * 1024 * 1024,
    backpressureLimit: 1024 * 1024 * 1024,
    closeOnBackpressureLimit: false,
    open(ws) {
      ws.subscribe('chat');
    },
    message(ws, message) {
      server.publish('chat', message);
    },
  },
});
console.log(`listening on 127.0.0.1:${server.port}`);
process.on('SIGTERM', () => process.exit(0));
