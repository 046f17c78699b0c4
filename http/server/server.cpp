/*
 * Takes a server from construction through start and serving to the end of a graceful shutdown.
 * Start turns the settings into a session directory, routes, loggers, a TLS context and listeners,
 * and opens every listener before the first one accepts. What AfterRequest reads is made before
 * that point, so the I/O threads find it complete. Wait sleeps on two values guarded by stop_mu_,
 * the count of serving listeners and the end of Shutdown; ListenerEnded and Shutdown change them
 * and signal stop_cv_. Run ties these together and lets signals trigger the log reopening and the
 * shutdown.
 */
#include "http/server/server.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <thread>

#include <boost/asio/ssl/context.hpp>
#include <fmt/format.h>

#include "http/request.h"
#include "http/routing/route_table.h"
#include "http/routing/router.h"
#include "http/server/feature.h"
#include "http/server/io_threads.h"
#include "http/server/listen_plan.h"
#include "http/server/listener.h"
#include "http/server/log_record.h"
#include "http/server/request_metrics.h"
#include "http/server/worker_pool.h"
#include "log/file_pool.h"
#include "log/logger.h"
#include "log/request_loggers.h"
#include "platform/files.h"
#include "platform/path_text.h"
#include "log/stack_listing.h"
#include "log/stack_text.h"
#include "platform/cpu.h"
#include "platform/process.h"
#include "platform/signals.h"

namespace vesk::http {

namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {

// One I/O thread per CPU the process may run on: under a restricted CPU set (taskset, cgroup cpusets)
// more threads than CPUs would only take turns.
unsigned thread_count() { return platform::UsableCpuCount(); }

// Lets every listener finish its own requests, each on a thread of its own so that all wait at once: an
// idle listener is done at once, and the whole takes as long as the slowest one, never past `deadline`.
// Gives, per listener in order, whether it finished before the deadline.
std::vector<std::uint8_t> finish_side_by_side(const std::vector<std::shared_ptr<Listener>>& listeners,
                                              std::chrono::steady_clock::time_point deadline) {
  // One byte per listener rather than vector<bool>: that packs several flags into one word, and
  // threads writing neighbouring flags at once would race.
  std::vector<std::uint8_t> finished(listeners.size(), 0);
  {
    std::vector<std::jthread> waits;
    for (std::size_t i = 0; i < listeners.size(); ++i) {
      // The index and deadline are captured by value, as the loop moves on while the threads run;
      // the two vectors may be captured by reference because they outlive the joined threads.
      auto wait = [&finished, &listeners, i, deadline] { finished[i] = listeners[i]->FinishRequests(deadline); };
      // The last one waits on the calling thread; so does any whose thread cannot be made (the deadline
      // is shared, so waiting in turn ends no later).
      if (i + 1 == listeners.size()) {
        wait();
        continue;
      }
      try {
        // The thread gets a copy of the lambda, so the original can still be called below when the
        // thread cannot be made.
        waits.emplace_back(wait);
      } catch (const std::system_error&) {
        wait();
      }
    }
  }  // joins the waits
  return finished;
}

}  // namespace

// The router is given settings_, which is declared before it and so already exists. The worker
// pool gets half as many threads as there are usable CPUs, but at least two: 8 CPUs give 4
// workers, 1 CPU gives 2.
Server::Server(std::string instance_name)
    : instance_name_(std::move(instance_name)), logger_(std::make_unique<log::Logger>()),
      router_(std::make_unique<Router>(settings_)), io_(std::make_unique<IoThreads>()),
      workers_(std::make_unique<WorkerPool>(std::max(2u, thread_count() / 2))) {}

// The I/O is stopped in the body because the members go only afterwards, in reverse order of
// declaration: the request loggers, listeners and TLS context are destroyed before io_.
Server::~Server() { io_->Stop(); }

void Server::Group(std::string_view prefix, const std::function<void(RouteGroup&)>& setup) {
  router_->Group(prefix, setup);
}

// The hooks are added while the local pointer still owns the feature; after the move it is empty.
void Server::Install(std::unique_ptr<ServerFeature> feature) {
  feature->AddServeHooks(*router_);
  features_.push_back(std::move(feature));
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
    // A match counts as a zero port only at the end of the text or before a separator. In
    // "[::0]:80" the match is followed by "]", so it is copied as it stands and uses up no port.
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

errors::ErrorPtr Server::Start() {
  for (const auto& f : features_) f->EnterRoutes(*this);
  if (auto err = router_->BuildRoutes()) return err;
  if (started_) return errors::NewCode(errors::codes::InvalidOperation, "server is already running");
  // logPath reaches a logger that has no directory yet; a logger node's own `path` stays in force.
  if (!settings_.log_path.empty() && logger_->settings().path.empty()) {
    if (auto err = logger_->SetPath(settings_.log_path)) return err;
  }
  // The session store's directory, made at every start.
  {
    fs::path base = settings_.session_path.empty() ? fs::temp_directory_path() / "vesk.sessions"
                                                   : platform::PathFromText(settings_.session_path);
    // The server's name is the last part of the path: with no sessionPath, a temporary directory
    // /tmp and the name "shop", this is /tmp/vesk.sessions/shop.
    fs::path dir = base / platform::PathFromText(settings_.name);
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
      return errors::Wrap(errors::Text(ec.message()), fmt::format("mkdir failed for \"{}\"", platform::PathText(dir)));
    }
    // Creating a directory that already exists is no error, so one that this process may not write
    // to is only noticed here.
    if (!platform::CanWrite(dir)) {
      return errors::New(fmt::format("\"{}\" is not writable", platform::PathText(dir)));
    }
  }
  for (const auto& f : features_) {
    if (auto err = f->Prepare(settings_)) return err;
  }
  if (auto err = router_->BuildRoutes()) return err;
  bool serves = router_->has_routes() || std::any_of(features_.begin(), features_.end(), [this](const auto& f) {
                  return f->ServesWithoutRoutes(settings_);
                });
  if (!serves) {
    return errors::New("there's no route set or static feature enabled, did you forget import the router?");
  }
  started_ = true;
  log::WarmUpSymbolizer();
  // Without a metrics path request_metrics_ stays null, which AfterRequest takes as the sign not
  // to count.
  if (!settings_.metrics_path.empty()) {
    std::vector<std::string> paths;
    for (const auto& item : router_->items()) {
      if (item->type == ItemType::Handler) paths.push_back(item->pattern);
    }
    request_metrics_ = std::make_unique<RequestMetrics>(std::move(paths));
  }
  // Made whatever the log switches say, as AfterRequest uses the pointer without a null check.
  request_loggers_ = std::make_unique<log::RequestLoggers>(
      *logger_, log::RequestLogSettings{.log_stdout = settings_.log_stdout,
                                        .error_stack = settings_.error_stack,
                                        .error_log_enabled = settings_.error_log_enabled,
                                        .error_log_pattern = settings_.error_log_pattern,
                                        .access_log_enabled = settings_.access_log_enabled,
                                        .access_log_pattern = settings_.access_log_pattern});

  // Listening addresses: HTTPS takes the plain address when it has none of its own.
  ServerSettings& s = settings_;
  // The resolved addresses are written back to the settings, where AddressCell reads them. With
  // address ":8443" and no httpsAddr, the plain address ends up empty and the table shows
  // "tls:8443"; with both empty, HTTPS takes ":443".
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
    if (ec)
      return errors::New(fmt::format("load https certificate \"{}\" failed: {}", s.https_cert_path, ec.message()));
    // Loaded after the certificate, so that OpenSSL can compare the two: a key of the same type
    // that does not belong to the certificate fails here, not in later handshakes.
    tls_->use_private_key_file(s.https_key_path, asio::ssl::context::pem, ec);
    if (ec) return errors::New(fmt::format("load https key \"{}\" failed: {}", s.https_key_path, ec.message()));
  } else if (s.address.empty()) {
    s.address = ":80";
  }
  io_->Make(thread_count());
  std::vector<std::pair<std::string, bool>> addresses;
  for (const ListenItem& item : PlanListeners(s, tls_ != nullptr)) addresses.emplace_back(item.address, item.tls);
  // All listeners are opened before any is started, so an address that cannot be opened ends Start
  // before a connection is accepted.
  for (const auto& [addr, tls] : addresses) {
    auto l = std::make_shared<Listener>(*this, addr, tls ? tls_.get() : nullptr);
    if (auto err = l->Open()) return err;
    listeners_.push_back(l);
  }
  {
    // The count must be complete before the first listener starts: one may end at once, and
    // ListenerEnded counts down from this number.
    platform::MutexLock lock(stop_mu_);
    serving_listeners_ = static_cast<int>(listeners_.size());
  }
  for (auto& l : listeners_) {
    l->Start([this](errors::ErrorPtr failure) { ListenerEnded(std::move(failure)); });
  }
  io_->Run();

  for (const auto& f : features_) {
    if (auto err = f->Listening(*this)) return err;
  }
  if (settings_.dump_router_map) {
    std::string table = RouteTable(router_->items(), AddressCell());
    if (!table.empty()) logger_->Write(log::Level::Print, nullptr, "\n" + table, {.header = false});
  }
  for (const auto& step : after_start_) step();
  return nullptr;
}

void Server::Run() {
  // Taken from before the start on, so that the start-up lines tell a rotator that it may send it.
  platform::WatchHangUpSignal([this] { ReopenLogFiles(); });
  if (auto err = Start()) {
    logger_->Fatal(nullptr, log::ErrorFullText(*err));
  }
  // Registered only after Start has returned, so that Shutdown does not walk listeners_ while it
  // is still being filled.
  platform::WatchShutdownSignals([this](std::string_view name) {
    log::Default().Write(log::Level::Print, nullptr,
                         fmt::format("{}: server gracefully shutting down by signal: {}", platform::ProcessId(), name),
                         {.trace = false});
    Shutdown(name);
  });
  Wait();
  logger_->Write(log::Level::Info, nullptr, fmt::format("pid[{}]: all servers shutdown", platform::ProcessId()));
}

void Server::ReopenLogFiles() {
  // Closed before the line below is written, so that this line already goes to the newly opened
  // file.
  log::FilePool::Instance()->CloseAll();
  logger_->Write(log::Level::Info, nullptr,
                 fmt::format("pid[{}]: log files reopened on signal: hangup", platform::ProcessId()));
}

// The count alone is not enough: during a shutdown the listeners may stop serving while their
// requests still run. Shutdown sets shutting_down_ before it closes a listener, so once the count
// reaches zero that way, the second condition already holds the caller until shutdown_done_ is
// set.
void Server::Wait() {
  platform::MutexLock lock(stop_mu_);
  while (serving_listeners_ != 0 || (shutting_down_ && !shutdown_done_)) stop_cv_.Wait(stop_mu_);
}

void Server::ListenerEnded(errors::ErrorPtr failure) {
  if (failure) logger_->Fatal(nullptr, log::ErrorFullText(*failure));
  platform::MutexLock lock(stop_mu_);
  if (--serving_listeners_ <= 0) {
    serving_listeners_ = 0;
    stop_cv_.SignalAll();
  }
}

// Only the first call does the work; a later one returns at once, without waiting for the first to
// finish. All listeners are closed before the waiting begins, and they share one deadline: with a
// limit of 5 seconds, three busy listeners get 5 seconds together, not 15.
void Server::Shutdown(std::string_view signal_name) {
  if (shutting_down_.exchange(true)) return;
  for (auto& l : listeners_) l->Close();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(settings_.graceful_shutdown_timeout);
  std::vector<std::uint8_t> finished = finish_side_by_side(listeners_, deadline);
  for (std::size_t i = 0; i < listeners_.size(); ++i) {
    if (finished[i]) continue;
    const Listener& l = *listeners_[i];
    logger_->Write(log::Level::Error, nullptr,
                   fmt::format("{}: {} server [{}] shutdown error: {}", platform::ProcessId(),
                               l.tls() ? "https" : "http", l.configured_address(), "context deadline exceeded"));
  }
  // Set under the mutex, so that a thread in Wait cannot test the flag, miss this signal and then
  // sleep on.
  platform::MutexLock lock(stop_mu_);
  shutdown_done_ = true;
  stop_cv_.SignalAll();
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
  // Counted ahead of the log test below, so requests appear in the figures even with both logs
  // off.
  if (request_metrics_) {
    auto elapsed = std::chrono::steady_clock::now() - r.start_time();
    request_metrics_->Count(r.path(), r.served(), r.status(),
                            std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
  }
  const ServerSettings& s = settings_;
  // Goes on for a failed request when the error log is on, and for every request when the access
  // log is on. With only the error log on, a request without an error returns here and no log view
  // is built.
  if (!(r.error() && s.error_log_enabled) && !s.access_log_enabled) return;
  request_loggers_->Log(&r.context(), LogViewOf(r));
}

}  // namespace vesk::http
