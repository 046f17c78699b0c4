// The HTTP server: settings, route groups, installed features, listeners and the run step. Its parts
// (the router, TLS, threads, the loggers) are only declared here, so that including the server costs
// little; whoever sets up groups includes http/routing/route_group.h.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "errors/error.h"
#include "http/settings.h"
#include "platform/mutex.h"

namespace boost::asio::ssl {
class context;
}  // namespace boost::asio::ssl

namespace vesk::log {
class Logger;
class RequestLoggers;
}  // namespace vesk::log

namespace vesk::http {

class IoThreads;
class Listener;
class Request;
class RequestMetrics;
class RouteGroup;
class Router;
class ServerFeature;
class WorkerPool;

class Server {
 public:
  explicit Server(std::string instance_name = "default");
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  ServerSettings& settings() { return settings_; }
  const ServerSettings& settings() const { return settings_; }
  log::Logger& logger() { return *logger_; }
  const std::string& instance_name() const { return instance_name_; }

  // Registers a route group; the set-up steps run at once, in order.
  void Group(std::string_view prefix, const std::function<void(RouteGroup&)>& setup);
  // Adds a feature: its serve hooks now, its start steps at every start, in the order of installation.
  void Install(std::unique_ptr<ServerFeature> feature);

  // Adds a step that Start runs last, after the route table: start-up lines of the program's own.
  void AfterStart(std::function<void()> step) { after_start_.push_back(std::move(step)); }
  // Starts the server (routes, listeners, start-up lines). The error is the start failure.
  errors::ErrorPtr Start();
  // Start, then serve until every listener has stopped; fatal on a start failure. From its first step
  // on, a hang-up signal reopens the log files (ReopenLogFiles).
  void Run();
  // Closes every open log file, so that the next entry opens its file by name again (after a log
  // rotator has moved it away), and writes one INFO line saying so.
  void ReopenLogFiles();
  // Every listener stops accepting at once, then each waits for its own requests in progress up to the
  // graceful limit, all of them at the same time. Returns when every listener has finished.
  void Shutdown(std::string_view signal_name);
  // Blocks until every listener has stopped serving.
  void Wait();

  // Ports the listeners obtained, in configured order.
  std::vector<unsigned short> ports() const;

  // The routes and the serve hooks; read-only once started.
  Router& router() { return *router_; }
  const Router& router() const { return *router_; }
  // The I/O threads' contexts (made by Start): listeners take one each in turn, and every accepted
  // connection goes to the next one.
  IoThreads& io() { return *io_; }
  // CPU-heavy work (password hashing) runs here, off the I/O threads.
  WorkerPool& workers() { return *workers_; }

  bool shutting_down() const { return shutting_down_.load(); }
  // The HTTP connections all listeners hold open.
  std::size_t open_connections() const;
  // After the answer has been sent: the request's figures (when the metrics route is on), the error log
  // and the access log.
  void AfterRequest(Request& r);
  // The figures of the requests served since start; nullptr unless `metricsPath` is set.
  const RequestMetrics* request_metrics() const { return request_metrics_.get(); }

 private:
  std::string AddressCell() const;
  // A listener's accept loop has ended; `failure` is set when accepting failed for good (fatal).
  void ListenerEnded(errors::ErrorPtr failure);

  std::string instance_name_;
  ServerSettings settings_;
  std::unique_ptr<log::Logger> logger_;
  std::unique_ptr<Router> router_;  // reads settings_
  std::vector<std::unique_ptr<ServerFeature>> features_;
  std::vector<std::function<void()>> after_start_;
  std::unique_ptr<IoThreads> io_;
  std::unique_ptr<WorkerPool> workers_;
  std::unique_ptr<boost::asio::ssl::context> tls_;
  std::vector<std::shared_ptr<Listener>> listeners_;
  bool started_ = false;
  std::atomic<bool> shutting_down_{false};
  platform::Mutex stop_mu_;
  platform::CondVar stop_cv_;  // waited on under stop_mu_
  int serving_listeners_ GUARDED_BY(stop_mu_) = 0;
  bool shutdown_done_ GUARDED_BY(stop_mu_) = false;
  std::unique_ptr<log::RequestLoggers> request_loggers_;
  std::unique_ptr<RequestMetrics> request_metrics_;
};

}  // namespace vesk::http
