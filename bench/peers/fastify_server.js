// fastify as the HTTP peer: the login validation envelope and the plain 404, one worker process per
// server CPU (node's cluster module shares the listening socket between them).
'use strict';
const cluster = require('node:cluster');
const port = Number(process.env.PORT);
const workers = Number(process.env.WORKERS || 1);

if (cluster.isPrimary) {
  for (let i = 0; i < workers; i++) cluster.fork();
  const stop = () => {
    for (const w of Object.values(cluster.workers)) w.process.kill('SIGTERM');
    process.exit(0);
  };
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
  cluster.on('exit', (w, code) => {
    if (code !== 0) console.error(`worker ${w.process.pid} exited with ${code}`);
  });
} else {
  const app = require('fastify')({ logger: false });
  const envelope = (field) => `{"code":51,"message":"The ${field} field is required","data":null}`;
  app.get('/test/login', (req, reply) => {
    const { email, password } = req.query;
    reply.header('content-type', 'application/json');
    if (!email) return reply.send(envelope('Email'));
    if (!password) return reply.send(envelope('Password'));
    return reply.code(401).send('{"code":61,"message":"invalid email or password","data":null}');
  });
  app.setNotFoundHandler((req, reply) => {
    reply.code(404).header('content-type', 'text/plain; charset=utf-8').send('Not Found');
  });
  app.listen({ host: '127.0.0.1', port, backlog: 4096 }).catch((err) => {
    console.error(err);
    process.exit(1);
  });
}
