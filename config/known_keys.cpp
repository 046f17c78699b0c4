/*
 * Holds a fixed catalogue of the configuration keys and gives names for its kinds and nodes. Each
 * row says where a key lives, what sort of value it takes, its default as a reader should see it,
 * and what it does. Callers get the whole table as a span and turn a row's two enum values into
 * words with the name functions. Nothing here reads or checks a configuration value: the catalogue
 * only describes, so a change in how a setting is read has to be repeated in its row by hand.
 */
#include "config/known_keys.h"

namespace vesk::config {
namespace {

using K = KeyKind;
// Short names for the two nodes with the most rows, which keep those rows narrow; the auth and
// chat rows spell their node out.
constexpr KeyNode S = KeyNode::Server;
// The logger's keys form a node of their own although they sit inside the server node, because
// names recur in both with different meanings: the server's "logLevel" ignores an unknown name,
// while the logger's "level" stops the start.
constexpr KeyNode L = KeyNode::ServerLogger;

// Fields are positional: node, key, kind, default, description. The default is wording for people
// and not input for a parser, as "365 days" and "<temporary directory>/vesk.sessions" show. Rows
// are grouped by node, so a new key belongs beside its neighbours. Adjacent string literals join
// into one description, as in the "flags" row; a comma between them would start another field. The
// chat rows mirror keys that the chat settings readers take from their own lists, so a chat key
// added there needs a row here too, with a kind that matches its conversion.
constexpr KnownKey kKeys[] = {
    // The server node.
    {S, "name", K::Text, "default",
     "server name: the route table's SERVER column when not \"default\", and the session directory's name"},
    {S, "address", K::Text, ":0",
     "listening addresses, comma-separated: host:port, :port or a bare port; :0 lets the system choose a port"},
    {S, "httpsAddr", K::Text, "", "HTTPS listening addresses (only with a certificate and key)"},
    {S, "httpsCertPath", K::Path, "", "TLS certificate file (PEM); with httpsKeyPath it enables HTTPS"},
    {S, "httpsKeyPath", K::Path, "", "TLS private key file (PEM)"},
    {S, "endpoints", K::TextList, "", "addresses announced to a service registry; no effect in this program"},
    {S, "readTimeout", K::Duration, "60s", "longest time to read one whole request, header and body"},
    {S, "writeTimeout", K::Duration, "0", "longest time to write one answer; 0: no limit"},
    {S, "idleTimeout", K::Duration, "60s", "longest time a kept-alive connection waits for its next request"},
    {S, "maxHeaderBytes", K::Size, "10240", "largest request header block, plus 4096; 0 or less: 1 MiB plus 4096"},
    {S, "keepAlive", K::Boolean, "true", "whether connections stay open between requests"},
    {S, "serverAgent", K::Text, "vesk", "the Server header of every answer; empty sends none"},
    {S, "rewrites", K::TextMap, "", "exact request paths replaced by other paths before routing"},
    {S, "indexFiles", K::TextList, "index.html, index.htm", "names tried for a static request that names a directory"},
    {S, "indexFolder", K::Boolean, "false", "whether the static-file service lists a directory without index file"},
    {S, "serverRoot", K::Path, "", "root directory of the static-file service; setting it switches the service on"},
    {S, "searchPaths", K::TextList, "", "further directories of the static-file service"},
    {S, "staticPaths", K::Node, "", "request-path prefixes mapped to directories of the static-file service"},
    {S, "fileServerEnabled", K::Boolean, "false", "switches the static-file service on"},
    {S, "cookieMaxAge", K::Duration, "365 days", "lifetime of cookies the server sets"},
    {S, "cookiePath", K::Text, "/", "path of cookies the server sets"},
    {S, "cookieDomain", K::Text, "", "domain of cookies the server sets"},
    {S, "cookieSameSite", K::Text, "", "same-site attribute of cookies the server sets"},
    {S, "cookieSecure", K::Boolean, "false", "secure attribute of cookies the server sets"},
    {S, "cookieHttpOnly", K::Boolean, "false", "http-only attribute of cookies the server sets"},
    {S, "sessionIdName", K::Text, "vesksessionid", "name of the session cookie and header"},
    {S, "sessionMaxAge", K::Duration, "24h", "lifetime of a session"},
    {S, "sessionPath", K::Path, "<temporary directory>/vesk.sessions",
     "session store directory; its sub-directory `name` is made at every start"},
    {S, "sessionCookieMaxAge", K::Duration, "24h", "lifetime of the session cookie"},
    {S, "sessionCookieOutput", K::Boolean, "true", "whether a new session identifier is sent as a cookie"},
    {S, "logPath", K::Path, "", "directory of the log files; empty writes none (made when missing)"},
    {S, "logLevel", K::Text, "all",
     "levels the server logger writes: all, info, notice, warning, error, critical (an unknown name is ignored)"},
    {S, "logStdout", K::Boolean, "true", "whether access-log and error-log lines also go to standard output"},
    {S, "errorStack", K::Boolean, "true", "whether an error-log entry carries the error's call stack"},
    {S, "errorLogEnabled", K::Boolean, "true", "whether failed requests are written to the error log"},
    {S, "errorLogPattern", K::Text, "error-{Ymd}.log", "file-name pattern of the error log"},
    {S, "accessLogEnabled", K::Boolean, "false", "whether every request is written to the access log"},
    {S, "accessLogPattern", K::Text, "access-{Ymd}.log", "file-name pattern of the access log"},
    {S, "pprofEnabled", K::Boolean, "false",
     "adds the diagnostic routes (memory, threads, connections, chat clients) under pprofPattern"},
    {S, "pprofPattern", K::Text, "/debug/pprof", "route prefix of the diagnostic routes"},
    {S, "openapiPath", K::Text, "", "path of the API description document; empty serves none"},
    {S, "swaggerPath", K::Text, "", "path of the document's viewer page; empty serves none"},
    {S, "swaggerUITemplate", K::Text, "", "replacement page template of the viewer"},
    {S, "swaggerUIScriptUrl", K::Text, "", "where the viewer page loads its script from; empty: the built-in copy"},
    {S, "healthPath", K::Text, "",
     "path of the health route: 200 {\"status\":\"ok\"} while serving, 503 once shutdown has begun; empty: no route"},
    {S, "metricsPath", K::Text, "", "path of the metrics route (Prometheus text format 0.0.4); empty: no route"},
    {S, "clientMaxBodySize", K::Size, "8MB", "largest request body read; 0 or less: no limit"},
    {S, "formParsingMemory", K::Size, "1MB", "memory for a multipart form before its parts spill to temporary files"},
    {S, "nameToUriType", K::Count, "0", "how handler names become path segments (0 to 3)"},
    {S, "routeOverWrite", K::Boolean, "false",
     "whether a second handler of the same route replaces the first instead of failing"},
    {S, "dumpRouterMap", K::Boolean, "true", "whether the route table is printed at start"},
    {S, "graceful", K::Boolean, "false", "the in-place reload switch; the program offers no way to trigger a reload"},
    {S, "gracefulTimeout", K::Count, "2", "in a reload, seconds the new process waits (0 to 255)"},
    {S, "gracefulShutdownTimeout", K::Count, "5", "seconds a shutdown waits for requests in progress (0 to 255)"},
    {S, "logger", K::Node, "", "the server logger's own settings (server.logger.*)"},
    // The server logger: the server node's member "logger".
    {L, "path", K::Path, "", "directory of the server logger's files; empty writes none (made when missing)"},
    {L, "file", K::Text, "{Y-m-d}.log", "file-name pattern inside path"},
    {L, "level", K::Text, "all",
     "levels written: all, dev, debug, info, notice, warning, prod, error, critical (an unknown name stops the start)"},
    {L, "stdout", K::Boolean, "true", "whether entries go to standard output"},
    {L, "StdoutPrint", K::Boolean, "true", "the same as stdout"},
    {L, "header", K::Boolean, "true", "whether time, level, prefix and caller are written"},
    {L, "HeaderPrint", K::Boolean, "true", "the same as header"},
    {L, "levelPrint", K::Boolean, "true", "whether the level tag is written"},
    {L, "timeFormat", K::Text, "", "layout of the time; empty: the layout flags give"},
    {L, "flags", K::Count, "40",
     "bit set: 1 asynchronous, 2 caller's path, 4 caller's file, 8 date, 16 time, 32 time with ms, 64 caller's "
     "function"},
    {L, "prefix", K::Text, "", "fixed text after the context values"},
    {L, "stStatus", K::Count, "1", "1: error entries and above carry a call-stack listing"},
    {L, "stSkip", K::Count, "0", "innermost frames left out of caller and listing"},
    {L, "stFilter", K::Text, "", "frames whose file path contains this are left out"},
    {L, "ctxKeys", K::TextList, "", "context keys written in braces"},
    {L, "levelPrefixes", K::Node, "", "replacement level tags, by level bit value"},
    {L, "rotateSize", K::Size, "0", "size at which a log file is rotated; 0: never"},
    {L, "rotateExpire", K::Duration, "0", "age at which a log file is rotated; 0: never"},
    {L, "rotateBackupLimit", K::Count, "0", "rotated files kept; 0: all"},
    {L, "rotateBackupExpire", K::Duration, "0", "age after which rotated files are removed; 0: never"},
    {L, "rotateBackupCompress", K::Count, "0", "gzip level of rotated files; 0: uncompressed"},
    {L, "rotateCheckInterval", K::Duration, "1h", "how often the rotation conditions are examined"},
    {L, "stdoutColorDisabled", K::Boolean, "false", "no colour on the console"},
    {L, "writerColorEnable", K::Boolean, "false", "colour codes in log files as well"},
    // The top-level node "auth".
    {KeyNode::Auth, "database", K::Location, "users.db",
     "the credential database, relative to the working directory (made when missing)"},
    {KeyNode::Auth, "maxPendingLogins", K::Count, "256",
     "logins that may wait for a password check (0 to 100000); more are answered 503 at once"},
    // The top-level node "chat" (see "The chat" and "Several instances").
    {KeyNode::Chat, "pingInterval", K::Duration, "", "see \"The chat\""},
    {KeyNode::Chat, "pongTimeout", K::Duration, "", "see \"The chat\""},
    {KeyNode::Chat, "writeTimeout", K::Duration, "", "see \"The chat\""},
    {KeyNode::Chat, "maxMessageSize", K::Size, "", "see \"The chat\""},
    {KeyNode::Chat, "maxConnections", K::Count, "", "see \"The chat\""},
    {KeyNode::Chat, "pagePath", K::Text, "", "see \"The chat\""},
    {KeyNode::Chat, "redis", K::Location, "", "see \"Several instances\""},
    {KeyNode::Chat, "channel", K::Text, "", "see \"Several instances\""},
};

}  // namespace

// The span points at an array with static storage, so it stays valid for the whole run and callers
// need not copy it. Its length comes from the array type, so an added row is included without a
// count to update. As the table is a compile-time constant, calling this during static
// initialisation is fine as well.
std::span<const KnownKey> KnownKeys() { return kKeys; }

// Gives the words that describe a kind to people. They are not the enumerator names: Count reads
// "whole number" and Node reads "map". The switch has no default branch, so compilers that warn
// about unhandled enumerators will point here when a kind is added.
std::string_view KeyKindName(KeyKind kind) {
  switch (kind) {
    case K::Text: return "text";
    case K::Boolean: return "boolean";
    case K::Duration: return "duration";
    case K::Size: return "size";
    // The kind carries no range. Limits such as 0 to 255 for "gracefulTimeout" stand in the
    // description alone.
    case K::Count: return "whole number";
    // For plain files and directories, such as the certificate file or the log directory.
    case K::Path: return "path";
    // Separate from Path because the value need not be a file: "database" in the auth node is a
    // path, while "redis" in the chat node is a URL.
    case K::Location: return "path or URL";
    case K::TextList: return "list of texts";
    // Both sides are text, as in "rewrites", where one request path maps to another.
    case K::TextMap: return "map of texts";
    // Shares the word "map" with no mention of texts, because the members need not be plain texts:
    // "logger" is a Node whose members have rows of their own, with kinds from Boolean to Size.
    case K::Node: return "map";
  }
  // Reached only by a number cast to KeyKind that matches no enumerator; a neutral word keeps the
  // function from running off its end, which would be undefined behaviour.
  return "value";
}

// Gives the node's place in the configuration tree as a dotted path from the top. Putting a dot
// and the key after it yields the full name of a setting: ServerLogger with "rotateSize" is
// "server.logger.rotateSize", and Chat with "redis" is "chat.redis".
std::string_view KeyNodeName(KeyNode node) {
  switch (node) {
    case KeyNode::Server: return "server";
    // The one nested node, hence the dot: it is the member "logger" of "server", which also has a
    // row of its own among the server keys.
    case KeyNode::ServerLogger: return "server.logger";
    case KeyNode::Auth: return "auth";
    case KeyNode::Chat: return "chat";
  }
  // As in KeyKindName, this serves only values outside the enumeration, and here the answer is an
  // empty name.
  return "";
}

}  // namespace vesk::config
