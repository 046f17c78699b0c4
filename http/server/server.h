// The HTTP server: settings, route registration, listeners and the run step.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <source_location>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <boost/asio/ssl/context.hpp>

#include "errors/error.h"
#include "http/routing/controller.h"
#include "http/routing/lookup_cache.h"
#include "http/routing/route.h"
#include "http/server/io_threads.h"
#include "http/server/worker_pool.h"
#include "http/settings.h"
#include "log/logger.h"
#include "log/request_loggers.h"

namespace vesk::http {

class Server;
class Listener;

// A route group: a path prefix and an ordered list of middleware, alive only while routes are registered.
class RouteGroup {
 public:
  RouteGroup(Server& server, std::string prefix) : server_(server), prefix_(std::move(prefix)) {}

  // Adds to the end of the group's middleware list.
  RouteGroup& Middleware(std::string full_name, HandlerFunc func);

  // Binds a controller; the group is copied as it is now, so later middleware does not reach it.
  template <class C>
  RouteGroup& Bind(std::shared_ptr<C> obj, std::source_location loc = std::source_location::current()) {
    return Record(ControllerHandlers<C>(std::move(obj)), loc);
  }

  // Binds a plain request function at a path for a method ("ALL" for every method).
  RouteGroup& BindFunc(std::string method, std::string path, std::string full_name, HandlerFunc func,
                       std::source_location loc = std::source_location::current());

 private:
  RouteGroup& Record(std::vector<HandlerSpec> handlers, const std::source_location& loc);

  Server& server_;
  std::string prefix_;
  std::vector<http::Middleware> middleware_;
};

class Server {
 public:
  explicit Server(std::string instance_name = "default");
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  ServerSettings& settings() { return settings_; }
  const ServerSettings& settings() const { return settings_; }
  log::Logger& logger() { return logger_; }
  const std::string& instance_name() const { return instance_name_; }

  // Registers a route group; the set-up steps run at once, in order.
  void Group(std::string_view prefix, const std::function<void(RouteGroup&)>& setup);

  // Starts the server (routes, listeners, start-up lines). The error is the start failure.
  errors::ErrorPtr Start();
  // Start, then serve until every listener has stopped; fatal on a start failure.
  void Run();
  // Every listener stops accepting at once, then each waits for its own requests in progress up to the
  // graceful limit, all of them at the same time. Returns when every listener has finished.
  void Shutdown(std::string_view signal_name);
  // Blocks until every listener has stopped serving.
  void Wait();

  // Ports the listeners obtained, in configured order.
  std::vector<unsigned short> ports() const;

  // Used by the dispatcher and connections.
  const std::vector<std::unique_ptr<RouteItem>>& items() const { return items_; }
  LookupCache& lookup_cache() { return cache_; }
  // The I/O threads' contexts (made by Start): listeners take one each in turn, and every accepted
  // connection goes to the next one.
  IoThreads& io() { return io_; }
  // CPU-heavy work (password hashing) runs here, off the I/O threads.
  WorkerPool& workers() { return workers_; }
  bool static_enabled() const;
  const std::string& api_document() const { return api_document_; }
  void set_api_document(std::string doc) { api_document_ = std::move(doc); }

  bool shutting_down() const { return shutting_down_.load(); }
  // The HTTP connections all listeners hold open.
  std::size_t open_connections() const;
  // After the answer has been sent: the error log and the access log.
  void AfterRequest(Request& r);

 private:
  friend class RouteGroup;
  friend class Listener;

  void AddBinding(Binding b) { bindings_.push_back(std::move(b)); }
  errors::ErrorPtr BuildRoutes();
  errors::ErrorPtr AddRoute(std::unique_ptr<RouteItem> item, const std::string& pattern_for_message);
  std::string RouteTable() const;
  std::string AddressCell() const;
  void ListenerStopped();
  void ListenerFailed(Listener& l, errors::ErrorPtr err);

  std::string instance_name_;
  ServerSettings settings_;
  log::Logger logger_;
  std::vector<Binding> bindings_;
  std::vector<std::unique_ptr<RouteItem>> items_;
  LookupCache cache_;
  IoThreads io_;
  WorkerPool workers_;
  std::unique_ptr<boost::asio::ssl::context> tls_;
  std::vector<std::shared_ptr<Listener>> listeners_;
  bool started_ = false;
  std::atomic<bool> shutting_down_{false};
  std::mutex stop_mu_;
  std::condition_variable stop_cv_;
  int serving_listeners_ = 0;
  bool shutdown_done_ = false;
  std::string api_document_;
  std::unique_ptr<log::RequestLoggers> request_loggers_;
};

// The process's one default server, made with its defaults and configured on the first call.
Server& DefaultServer();

}  // namespace vesk::http
