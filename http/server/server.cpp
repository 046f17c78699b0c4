#include "http/server/server.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "http/apidoc/api_doc.h"
#include "http/routing/dispatch.h"
#include "http/server/listen_plan.h"
#include "http/server/listener.h"
#include "http/diagnostics/pprof.h"
#include "http/routing/route_table.h"
#include "http/static/files.h"
#include "platform/cpu.h"
#include "platform/files.h"
#include "platform/path_text.h"
#include "platform/signals.h"
#include "log/stack_listing.h"
#include "log/stack_text.h"
#include "platform/process.h"
#include "text/ascii.h"

namespace vesk::http {

namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMethods = "GET,PUT,POST,DELETE,PATCH,HEAD,CONNECT,OPTIONS,TRACE";

std::string upper(std::string_view s) {
  std::string r(s);
  for (char& c : r) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return r;
}

bool valid_method(const std::string& m) {
  if (m == "ALL") return true;
  std::string_view list = kMethods;
  while (!list.empty()) {
    auto comma = list.find(',');
    if (list.substr(0, comma) == m) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

// One I/O thread per CPU the process may run on: under a restricted CPU set (taskset, cgroup cpusets)
// more threads than CPUs would only take turns.
unsigned thread_count() { return platform::UsableCpuCount(); }

// Lets every listener finish its own requests, each on a thread of its own so that all wait at once: an
// idle listener is done at once, and the whole takes as long as the slowest one, never past `deadline`.
// Gives, per listener in order, whether it finished before the deadline.
std::vector<std::uint8_t> finish_side_by_side(const std::vector<std::shared_ptr<Listener>>& listeners,
                                              std::chrono::steady_clock::time_point deadline) {
  std::vector<std::uint8_t> finished(listeners.size(), 0);
  {
    std::vector<std::jthread> waits;
    for (std::size_t i = 0; i < listeners.size(); ++i) {
      auto wait = [&finished, &listeners, i, deadline] { finished[i] = listeners[i]->FinishRequests(deadline); };
      // The last one waits on the calling thread; so does any whose thread cannot be made (the deadline
      // is shared, so waiting in turn ends no later).
      if (i + 1 == listeners.size()) {
        wait();
        continue;
      }
      try {
        waits.emplace_back(wait);
      } catch (const std::system_error&) {
        wait();
      }
    }
  }  // joins the waits
  return finished;
}

}  // namespace

// ---- groups ----

RouteGroup& RouteGroup::Middleware(std::string full_name, HandlerFunc func) {
  middleware_.push_back({std::move(full_name), std::move(func)});
  return *this;
}

RouteGroup& RouteGroup::Record(std::vector<HandlerSpec> handlers, const std::source_location& loc) {
  Binding b;
  b.prefix = prefix_;
  b.middleware = middleware_;
  b.handlers = std::move(handlers);
  b.source = SourceText(loc);
  server_.AddBinding(std::move(b));
  return *this;
}

RouteGroup& RouteGroup::BindFunc(std::string method, std::string path, std::string full_name, HandlerFunc func,
                                 std::source_location loc) {
  HandlerSpec spec;
  spec.method_name = path;
  spec.explicit_path = std::move(path);
  spec.explicit_method = std::move(method);
  spec.full_name = std::move(full_name);
  spec.func = std::move(func);
  return Record({std::move(spec)}, loc);
}

// ---- server ----

Server::Server(std::string instance_name)
    : instance_name_(std::move(instance_name)), workers_(std::max(2u, thread_count() / 2)) {
  auto tracing = std::make_unique<RouteItem>();
  tracing->type = ItemType::Middleware;
  tracing->method = "ALL";
  tracing->pattern = "/*";
  tracing->compiled = PathPattern("/*");
  tracing->handler = TracingMiddleware;
  tracing->handler_name = "vesk/http.TracingMiddleware";
  items_.push_back(std::move(tracing));
}

Server::~Server() { io_.Stop(); }

void Server::Group(std::string_view prefix, const std::function<void(RouteGroup&)>& setup) {
  std::string p(prefix);
  if (p.empty() || p.front() != '/') p.insert(p.begin(), '/');
  if (p == "/") p.clear();
  RouteGroup g(*this, p);
  if (setup) setup(g);
}

bool Server::static_enabled() const {
  return settings_.file_server_enabled || !settings_.server_root.empty() || !settings_.search_paths.empty();
}

errors::ErrorPtr Server::AddRoute(std::unique_ptr<RouteItem> item, const std::string& pattern_for_message) {
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    RouteItem& existing = **it;
    if (existing.type == ItemType::Handler && existing.method == item->method &&
        existing.pattern == item->pattern && existing.domain == item->domain) {
      if (settings_.route_over_write) {
        *it = std::move(item);
        cache_.Clear();
        return nullptr;
      }
      return errors::New(fmt::format("duplicated route registry \"{}\" at {} , already registered at {}",
                                     pattern_for_message, item->source, existing.source));
    }
  }
  auto pos = std::find_if(items_.begin(), items_.end(), [&](const auto& e) { return Outranks(*item, *e); });
  items_.insert(pos, std::move(item));
  return nullptr;
}

errors::ErrorPtr Server::BuildRoutes() {
  std::vector<Binding> pending;
  pending.swap(bindings_);
  for (Binding& b : pending) {
    for (HandlerSpec& h : b.handlers) {
      std::string method = "ALL";
      std::string path;
      if (h.explicit_path) {
        path = *h.explicit_path;
        method = h.explicit_method.empty() ? "ALL" : h.explicit_method;
      } else {
        path = "/" + NameToUri(h.method_name, settings_.name_to_uri_type);
      }
      if (h.typed) {
        std::string_view req = BaseTypeName(h.request_type_name);
        std::string_view res = BaseTypeName(h.result_type_name);
        if (req.size() < 3 || req.substr(req.size() - 3) != "Req") {
          return errors::New(fmt::format(
              "invalid struct naming for request: defined as \"{}\", but it should be named with \"Req\" suffix like \"XxxReq\"",
              h.request_type_name));
        }
        if (res.size() < 3 || res.substr(res.size() - 3) != "Res") {
          return errors::New(fmt::format(
              "invalid struct naming for response: defined as \"{}\", but it should be named with \"Res\" suffix like \"XxxRes\"",
              h.result_type_name));
        }
        if (h.meta) {
          if (!h.meta->path.empty()) path = std::string(h.meta->path);
          if (!h.meta->method.empty()) method = std::string(h.meta->method);
        }
      }
      std::vector<std::string> methods;
      {
        std::string_view list = method;
        while (true) {
          auto comma = list.find(',');
          std::string one(text::TrimSpaceTab(list.substr(0, comma)));
          if (upper(one) == "ALL") one = "ALL";
          methods.push_back(one);
          if (comma == std::string_view::npos) break;
          list.remove_prefix(comma + 1);
        }
      }
      std::string full = JoinRoutePath(b.prefix, path);
      for (std::string& m : methods) {
        std::string um = upper(m);
        if (!valid_method(um)) {
          return errors::Text(fmt::format("invalid method value \"{}\", should be in \"{}\" or \"{}\"", m, kMethods, "ALL"));
        }
        if (full.empty() || full.front() != '/') {
          return errors::Text(fmt::format("invalid pattern \"{}\", URI should lead with '/'", full));
        }
        auto item = std::make_unique<RouteItem>();
        item->type = ItemType::Handler;
        item->method = um;
        item->pattern = full;
        item->compiled = PathPattern(full);
        item->server_name = settings_.name;
        item->handler = h.func;
        item->handler_name = h.full_name;
        item->middleware = b.middleware;
        item->source = b.source;
        item->doc = h.doc;
        std::string message_pattern = (um == "ALL" ? std::string() : um + ":") + full;
        if (auto err = AddRoute(std::move(item), message_pattern)) return err;
      }
    }
  }
  return nullptr;
}

std::string Server::AddressCell() const {
  std::string cell = settings_.address;
  std::size_t li = 0;
  // Each ":0" in the configured address, one after the other, shows the port its listener obtained.
  std::string out;
  std::string_view rest = cell;
  std::vector<unsigned short> plain_ports;
  for (const auto& l : listeners_) {
    if (!l->tls()) plain_ports.push_back(l->port());
  }
  while (true) {
    auto pos = rest.find(":0");
    bool zero_port = pos != std::string_view::npos &&
                     (pos + 2 == rest.size() || rest[pos + 2] == ',' || rest[pos + 2] == ' ' || rest[pos + 2] == '#');
    if (pos == std::string_view::npos) {
      out += rest;
      break;
    }
    out += rest.substr(0, pos);
    if (zero_port && li < plain_ports.size()) {
      out += ":" + std::to_string(plain_ports[li++]);
    } else {
      out += rest.substr(pos, 2);
    }
    rest.remove_prefix(pos + 2);
  }
  if (settings_.https_enabled()) {
    if (!out.empty()) out += ",";
    out += "tls" + settings_.https_addr;
  }
  return out;
}

std::string Server::RouteTable() const {
  std::vector<const RouteItem*> routes;
  for (const auto& item : items_) {
    if (item->type == ItemType::Handler) routes.push_back(item.get());
  }
  std::stable_sort(routes.begin(), routes.end(), [](const RouteItem* a, const RouteItem* b) {
    if (a->domain != b->domain) return a->domain < b->domain;
    if (a->pattern != b->pattern) return a->pattern < b->pattern;
    return a->method < b->method;
  });
  bool wide = false;
  for (const RouteItem* r : routes) {
    if (r->server_name != "default" || r->domain != "default") wide = true;
  }
  std::vector<std::string> titles;
  if (wide) titles = {"SERVER", "DOMAIN"};
  for (const char* t : {"ADDRESS", "METHOD", "ROUTE", "HANDLER", "MIDDLEWARE"}) titles.emplace_back(t);
  std::string address = AddressCell();
  std::vector<std::vector<std::string>> rows;
  for (const RouteItem* r : routes) {
    std::vector<std::string> row;
    if (wide) {
      row.push_back(r->server_name);
      row.push_back(r->domain);
    }
    row.push_back(address);
    row.push_back(r->method);
    row.push_back(r->pattern);
    row.push_back(r->handler_name);
    std::string mw;
    for (std::size_t i = 0; i < r->middleware.size(); ++i) {
      if (i) mw += '\n';
      mw += r->middleware[i].name;
    }
    row.push_back(mw);
    rows.push_back(std::move(row));
  }
  return RenderRouteTable(titles, rows);
}

errors::ErrorPtr Server::Start() {
  EnterApiDocRoutes(*this);
  EnterPprofRoutes(*this);
  if (auto err = BuildRoutes()) return err;
  if (started_) return errors::NewCode(errors::codes::InvalidOperation, "server is already running");
  // logPath reaches a logger that has no directory yet; a logger node's own `path` stays in force.
  if (!settings_.log_path.empty() && logger_.settings().path.empty()) {
    if (auto err = logger_.SetPath(settings_.log_path)) return err;
  }
  // The session store's directory, made at every start.
  {
    fs::path base = settings_.session_path.empty() ? fs::temp_directory_path() / "vesk.sessions"
                                                   : platform::PathFromText(settings_.session_path);
    fs::path dir = base / platform::PathFromText(settings_.name);
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
      return errors::Wrap(errors::Text(ec.message()),
                          fmt::format("mkdir failed for \"{}\"", platform::PathText(dir)));
    }
    if (!platform::CanWrite(dir)) {
      return errors::New(fmt::format("\"{}\" is not writable", platform::PathText(dir)));
    }
  }
  // The static-file roots must exist; from here on they are absolute real paths.
  if (auto err = PrepareStaticRoots(settings_)) return err;
  if (auto err = BuildRoutes()) return err;
  bool any_route = std::any_of(items_.begin(), items_.end(),
                               [](const auto& i) { return i->type == ItemType::Handler; });
  if (!any_route && !static_enabled()) {
    return errors::New("there's no route set or static feature enabled, did you forget import the router?");
  }
  started_ = true;
  log::WarmUpSymbolizer();
  request_loggers_ = std::make_unique<log::RequestLoggers>(
      logger_, log::RequestLogSettings{.log_stdout = settings_.log_stdout,
                                       .error_stack = settings_.error_stack,
                                       .error_log_enabled = settings_.error_log_enabled,
                                       .error_log_pattern = settings_.error_log_pattern,
                                       .access_log_enabled = settings_.access_log_enabled,
                                       .access_log_pattern = settings_.access_log_pattern});

  // Listening addresses: HTTPS takes the plain address when it has none of its own.
  ServerSettings& s = settings_;
  if (s.https_enabled()) {
    if (s.https_addr.empty()) {
      s.https_addr = s.address;
      s.address.clear();
    }
    if (s.https_addr.empty()) s.https_addr = ":443";
    tls_ = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
    boost::system::error_code ec;
    tls_->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                      asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1);
    tls_->use_certificate_chain_file(s.https_cert_path, ec);
    if (ec) return errors::New(fmt::format("load https certificate \"{}\" failed: {}", s.https_cert_path, ec.message()));
    tls_->use_private_key_file(s.https_key_path, asio::ssl::context::pem, ec);
    if (ec) return errors::New(fmt::format("load https key \"{}\" failed: {}", s.https_key_path, ec.message()));
  } else if (s.address.empty()) {
    s.address = ":80";
  }
  io_.Make(thread_count());
  std::vector<std::pair<std::string, bool>> addresses;
  for (const ListenItem& item : PlanListeners(s, tls_ != nullptr)) addresses.emplace_back(item.address, item.tls);
  for (const auto& [addr, tls] : addresses) {
    auto l = std::make_shared<Listener>(*this, addr, tls ? tls_.get() : nullptr);
    if (auto err = l->Open()) return err;
    listeners_.push_back(l);
  }
  {
    std::lock_guard lock(stop_mu_);
    serving_listeners_ = static_cast<int>(listeners_.size());
  }
  for (auto& l : listeners_) l->Start();
  io_.Run();

  if (auto err = BuildApiDoc(*this)) return err;
  if (settings_.dump_router_map) {
    std::string table = RouteTable();
    if (!table.empty()) logger_.Write(log::Level::Print, nullptr, "\n" + table, {.header = false});
  }
  return nullptr;
}

void Server::Run() {
  if (auto err = Start()) {
    logger_.Fatal(nullptr, log::ErrorFullText(*err));
  }
  platform::WatchShutdownSignals([this](std::string_view name) {
    log::Default().Write(log::Level::Print, nullptr,
                         fmt::format("{}: server gracefully shutting down by signal: {}", platform::ProcessId(), name),
                         {.trace = false});
    Shutdown(name);
  });
  Wait();
  logger_.Write(log::Level::Info, nullptr, fmt::format("pid[{}]: all servers shutdown", platform::ProcessId()));
}

void Server::Wait() {
  std::unique_lock lock(stop_mu_);
  stop_cv_.wait(lock, [&] { return serving_listeners_ == 0 && (!shutting_down_ || shutdown_done_); });
}

void Server::ListenerStopped() {
  std::lock_guard lock(stop_mu_);
  if (--serving_listeners_ <= 0) {
    serving_listeners_ = 0;
    stop_cv_.notify_all();
  }
}

void Server::ListenerFailed(Listener& l, errors::ErrorPtr err) {
  logger_.Fatal(nullptr, log::ErrorFullText(*err));
}

void Server::Shutdown(std::string_view signal_name) {
  if (shutting_down_.exchange(true)) return;
  for (auto& l : listeners_) l->Close();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(settings_.graceful_shutdown_timeout);
  std::vector<std::uint8_t> finished = finish_side_by_side(listeners_, deadline);
  for (std::size_t i = 0; i < listeners_.size(); ++i) {
    if (finished[i]) continue;
    const Listener& l = *listeners_[i];
    logger_.Write(log::Level::Error, nullptr,
                  fmt::format("{}: {} server [{}] shutdown error: {}", platform::ProcessId(), l.tls() ? "https" : "http",
                              l.configured_address(), "context deadline exceeded"));
  }
  std::lock_guard lock(stop_mu_);
  shutdown_done_ = true;
  stop_cv_.notify_all();
}

std::size_t Server::open_connections() const {
  std::size_t open = 0;
  for (const auto& l : listeners_) open += l->connections().size();
  return open;
}

std::vector<unsigned short> Server::ports() const {
  std::vector<unsigned short> out;
  for (const auto& l : listeners_) out.push_back(l->port());
  return out;
}

void Server::AfterRequest(Request& r) {
  const ServerSettings& s = settings_;
  if (!(r.error() && s.error_log_enabled) && !s.access_log_enabled) return;
  log::RequestLogRecord rec;
  rec.status = r.status();
  rec.method = std::string(r.method());
  rec.tls = r.connection().tls;
  rec.host = std::string(r.header_value("Host"));
  rec.uri = std::string(r.target());
  rec.protocol = r.header().version() == 10 ? "HTTP/1.0" : "HTTP/1.1";
  rec.start = r.start_time();
  rec.end = std::chrono::steady_clock::now();
  const std::string& ip = r.connection().peer_address;
  rec.peer_address = (ip.find(':') != std::string::npos ? "[" + ip + "]" : ip) + ":" + r.connection().peer_port;
  rec.referer = std::string(r.header_value("Referer"));
  rec.user_agent = std::string(r.header_value("User-Agent"));
  rec.x_forwarded_proto = std::string(r.header_value("X-Forwarded-Proto"));
  rec.x_forwarded_for = std::string(r.header_value("X-Forwarded-For"));
  rec.proxy_client_ip = std::string(r.header_value("Proxy-Client-IP"));
  rec.wl_proxy_client_ip = std::string(r.header_value("WL-Proxy-Client-IP"));
  rec.http_client_ip = std::string(r.header_value("HTTP_CLIENT_IP"));
  rec.http_x_forwarded_for = std::string(r.header_value("HTTP_X_FORWARDED_FOR"));
  rec.x_real_ip = std::string(r.header_value("X-Real-IP"));
  rec.error = r.error();
  request_loggers_->Log(&r.context(), rec);
}

Server& DefaultServer() {
  // Never destroyed: connections and the broadcaster may outlive main's return.
  static Server* server = new Server("default");
  return *server;
}

}  // namespace vesk::http
