// Node ws as the chat peer: every message goes to every open client, the sender included, as text.
'use strict';
const { WebSocketServer, WebSocket } = require('ws');
const port = Number(process.env.PORT);

const wss = new WebSocketServer({
  host: '127.0.0.1',
  port,
  path: '/websocket/Websocket',
  perMessageDeflate: false,
  backlog: 4096,
});
wss.on('connection', (socket) => {
  socket.on('message', (data) => {
    wss.clients.forEach((client) => {
      if (client.readyState === WebSocket.OPEN) client.send(data, { binary: false });
    });
  });
  socket.on('error', () => {});
});
wss.on('listening', () => console.log(`listening on 127.0.0.1:${port}`));
process.on('SIGTERM', () => process.exit(0));
