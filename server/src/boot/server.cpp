#include "boot/server.h"

#include <algorithm>
#include <atomic>
#include <iostream>
#include <memory>
#include <thread>

#include "api/api_router.h"
#include "boot/model_loader.h"
#include "boot/process_setup.h"
#include "core/fault.h"
#include "core/processors.h"
#include "detect/engine.h"
#include "helpers/pdf_helpers.h"
#include "jobs/engine_pool.h"
#include "jobs/pool_task.h"
#include "mcp/mcp_router.h"
#include "mcp/result_links.h"
#include "personal/command_line.h"
#include "personal/data_folder.h"
#include "personal/error_queue.h"
#include "personal/error_reports.h"
#include "personal/http_client.h"
#include "personal/idle_watchdog.h"
#include "personal/instance.h"
#include "personal/launch_keys.h"
#include "personal/opener.h"
#include "personal/personal_commands.h"
#include "personal/personal_guard.h"
#include "personal/personal_state.h"
#include "personal/report_masker.h"
#include "pool/blocking_pool.h"
#include "sessions/host_guard.h"
#include "sessions/version.h"
#include "text/unicode.h"
#include "transport/intake.h"
#include "transport/route_policy.h"
#include "transport/transport.h"
#include "web/batch.h"
#include "web/command_endpoint.h"
#include "web/session_commands.h"
#include "web/web_replies.h"
#include "web/web_router.h"

namespace ostrel {

namespace {

PdfHelperSettings pdf_helper_settings(const Config& config) {
  PdfHelperSettings settings;
  settings.program = pdf_helper_program();
  settings.page_timeout = std::chrono::seconds(config.pdf_page_timeout_seconds);
  return settings;
}

// Every route that reads a whole body refuses one over the limit here,
// before its handler sees it.
Layer body_limit_layer(std::shared_ptr<const RoutePolicies> routes) {
  return [routes](RequestPtr req, Responder respond, const Handler& next) {
    // The JSON routes of the API and of MCP answer for themselves, after
    // their token guard and content-type test; an upload fails as it is
    // read, with its own message.
    if (req->body_too_large && !routes->find(req->path).answers_too_large) {
      respond(text_response(413, std::string(kBodyTooLargeText)));
      return;
    }
    next(std::move(req), std::move(respond));
  };
}

// The API and MCP routes refuse what a page of another site made a browser
// send, as the browser routes do: with no token set, any page opened on
// the network could otherwise start work here. Programs send neither
// Origin nor Sec-Fetch-Site, so they are not affected.
Layer cross_site_layer(std::shared_ptr<const RoutePolicies> routes) {
  return [routes](RequestPtr req, Responder respond, const Handler& next) {
    if (routes->find(req->path).cross_site_refused) {
      if (auto refusal = cross_site_refusal(*req)) {
        respond(std::move(*refusal));
        return;
      }
    }
    next(std::move(req), std::move(respond));
  };
}

}  // namespace

int report_start_failure(const Error& why) {
  std::cerr << "启动失败：" << why.plain() << std::endl;
  for (std::size_t i = 1; i < why.chain().size(); ++i) {
    std::cerr << "  " << why.chain()[i] << std::endl;
  }
  return 1;
}

std::shared_ptr<const BatchRunner> server_batch_runner() {
  return std::make_shared<const BatchRunner>(make_batch_runner());
}

StatePtr build_state(Config config, std::vector<Engine> engines,
                     std::optional<std::string> ner_warning,
                     std::shared_ptr<PersonalState> personal_part,
                     std::shared_ptr<const BatchRunner> batches) {
  auto state = std::make_shared<AppState>();
  bool personal = config.personal;
  state->config = std::move(config);
  // Detections of short texts at once: twice the processors, since each
  // spends about half its time waiting for the model's threads, shared out
  // over the engines.
  const std::size_t count = std::max<std::size_t>(engines.size(), 1);
  const auto processors = static_cast<std::size_t>(worker_threads());
  const std::size_t readers = (2 * processors + count - 1) / count;
  state->engines = std::make_shared<EnginePool>(std::move(engines), readers);
  state->key = random_hex();
  state->models_ready.store(!personal && !ner_warning);
  state->model_error = personal ? std::nullopt : std::move(ner_warning);
  state->mcp_sessions.set_cap(state->config.mcp_session_bytes);
  // Only the private deployment serves MCP.
  if (!personal && !state->config.data.empty()) state->mcp_numbers.open(state->config.data);
  // The PDF library runs in helper processes only: a file that crashes it
  // or keeps it busy for ever ends its own job, and other users' PDF work
  // goes on beside it.
  use_pdf_helpers(pdf_helper_settings(state->config));
  state->open_files.set_cap(state->config.session_file_bytes);
  add_web_commands(state->commands, batches ? std::move(batches) : server_batch_runner());
  if (personal) {
    state->prepare_session = [](SessionState& s) { load_personal_session(s); };
    if (!personal_part) personal_part = std::make_shared<PersonalState>();
    add_personal_commands(state->commands, std::move(personal_part));
  }
  return state;
}

namespace {

std::shared_ptr<const RoutePolicies> private_route_policies(const AppState& state) {
  auto routes = std::make_shared<RoutePolicies>(web_route_policies(state.commands));
  add_login_route_policies(*routes);
  add_api_route_policies(*routes);
  add_mcp_route_policies(*routes);
  return routes;
}

std::shared_ptr<const RoutePolicies> personal_route_policies(const AppState& state) {
  return std::make_shared<RoutePolicies>(web_route_policies(state.commands));
}

}  // namespace

std::shared_ptr<const RoutePolicies> server_route_policies(const AppState& state) {
  return state.config.personal ? personal_route_policies(state) : private_route_policies(state);
}

Handler build_private_app(const StatePtr& state, std::shared_ptr<const BatchRunner> batches,
                          const DelayFn& delay, const std::function<void(Router&)>& extra) {
  auto routes = private_route_policies(*state);
  Router router;
  add_login_routes(router, state, delay);
  router.merge(build_api_router(state));
  router.merge(mcp_router(McpContext{state}));
  if (extra) extra(router);
  // Last, so that its static fallback answers every path nobody else took.
  router.merge(web_router(state, std::move(batches)));
  return apply_layers({host_guard(host_policy_from(state->config)), body_limit_layer(routes),
                       cross_site_layer(routes), login_guard(state, routes)},
                      with_result_links(state, router.handler()));
}

Handler build_personal_app(const StatePtr& state, std::shared_ptr<PersonalState> personal,
                           std::shared_ptr<const BatchRunner> batches, const DelayFn&) {
  Router router;
  router.merge(web_router(state, std::move(batches)));
  auto routes = personal_route_policies(*state);
  return apply_layers({body_limit_layer(routes), personal_guard(state, std::move(personal)),
                       login_guard(state, routes)},
                      router.handler());
}

namespace {

// Looked at on the runtime now and then: the give-back itself runs OCR
// sessions, so it goes to the blocking pool, one round at a time.
void give_back_idle_ocr_memory_soon(const StatePtr& state,
                                    const std::shared_ptr<std::atomic<bool>>& running) {
  if (!state->blocking || running->load()) return;
  if (!state->engines->ocr_memory_idle(kOcrIdleGiveBack)) return;
  running->store(true);
  state->blocking->submit(
      [state, running] {
        state->engines->give_back_idle_ocr_memory(kOcrIdleGiveBack);
        running->store(false);
      },
      [running](bool, std::string) { running->store(false); });
}

}  // namespace

void model_loader(const StatePtr& state) {
  auto started = std::chrono::steady_clock::now();
  LoadedEngine loaded = load_engine(state->config);
  if (!loaded.ner_warning) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - started)
                  .count();
    std::cout << "识别模型已加载，用时 " << ms << " 毫秒" << std::endl;
  } else {
    std::cerr << *loaded.ner_warning << std::endl;
  }
  {
    auto lease = state->engines->lock_slot(0);
    lease.engine().ner_model = std::move(loaded.engine.ner_model);
    lease.engine().ocr_engine = std::move(loaded.engine.ocr_engine);
  }
  state->models_ready.store(!loaded.ner_warning);
  state->model_absent.store(loaded.ner_absent);
  {
    std::lock_guard lock(state->model_error_mutex);
    state->model_error = loaded.ner_warning;
  }
  // A rules-only installation is a choice, not a fault worth a report.
  // Recorded once the outcome is known: reports wait for it to be masked.
  if (ErrorQueue* queue = error_queue(); queue && loaded.ner_warning && !loaded.ner_absent) {
    record_error(*queue, "auto", *loaded.ner_warning);
  }
  std::lock_guard table(state->sessions_mutex);
  for (auto& [id, session] : state->sessions) session->events.send("model-status", nullptr);
}

namespace {

// The personal mode claims its instance before anything else: a second
// start opens the running one's page and ends (its exit status returned),
// the claim's holder clears what an ended run left and serves on loopback
// alone.
std::optional<int> claim_personal_instance(const EnvReader& env, Config& config,
                                           InstanceSlot& instance) {
  instance = open_instance_slot(env);
  if (instance.notice) std::cerr << *instance.notice << std::endl;
  ClaimOutcome claim = claim_instance(instance);
  if (claim.claim == Claim::OpenRunning) {
    if (has_display(env)) {
      open_in_browser(claim.url);
    } else {
      std::cerr << no_display_line(claim.url) << std::endl;
    }
    return 0;
  }
  if (claim.claim == Claim::GaveUp) {
    return report_start_failure(error_from_message(
        "Veskor已经在启动，但一直没有应答：请稍等一会儿再打开，或者结束那个Veskor进程"));
  }
  // This start holds the instance lock: what an ended run left half
  // written, and its dead launch pages, go before anything is written.
  for (const auto& folder :
       {data_dir(env), instance.folder, launch_page_folder(instance.folder, env)}) {
    remove_leftover_files(folder);
  }
  auto addr = env("OSTREL_ADDR");
  config.addr = addr && is_valid_utf8(*addr) ? *addr : "127.0.0.1:0";
  config.workers = 1;
  config.password.reset();
  config.token.reset();
  return std::nullopt;
}

// The personal mode starts with an engine without the name model, which
// its loader brings in the background; the private deployment loads its
// pool now.
LoadedEngines starting_engines(const Config& config) {
  LoadedEngines loaded;
  if (config.personal) {
    loaded.engines.push_back(new_engine(nullptr));
    return loaded;
  }
  std::cout << "正在加载模型（" << config.workers << " 份）…" << std::endl;
  loaded = load_engines(config);
  if (loaded.ner_warning) std::cerr << *loaded.ner_warning << std::endl;
  return loaded;
}

// A missing PDF library never stops start-up: PDF text then goes through
// the built-in reader. Without helpers PDF files are refused.
void start_pdf_helpers(const Config& config) {
  use_pdf_helpers(pdf_helper_settings(config));
  if (auto checked = check_pdf_helpers(); !checked) {
    std::cerr << "PDF 处理进程启动不了（" << pdf_helper_program()
              << "，见 OSTREL_RENDER_HELPER）：PDF 文件会被拒绝" << std::endl;
  } else if (*checked) {
    std::cerr << "PDF 组件没有加载：" << **checked << "（PDF 会按文字处理）" << std::endl;
  } else {
    std::cout << "PDF 组件已加载" << std::endl;
  }
}

std::unique_ptr<HttpServer> make_transport(const Config& config, const AppState& state) {
  try {
    TransportLimits limits;
    limits.max_connections = config.max_connections;
    limits.max_connections_per_client = config.max_connections_per_client;
    // Each route, command and tool declares its lane: text requests up to
    // 1 MB, by REST, browser command or MCP, never wait behind files.
    limits.body_lane = [routes = server_route_policies(state)](const Request& head,
                                                               uint64_t body_bytes) {
      return request_body_lane(*routes, head, body_bytes);
    };
    return std::make_unique<HttpServer>(0, limits);
  } catch (const std::exception& e) {
    std::cerr << "Failed building the Runtime: " << e.what() << std::endl;
    std::_Exit(101);
  }
}

// The personal mode's name model comes in the background, so that its page
// opens at once.
void start_model_loader(const StatePtr& state) {
  try {
    std::thread([state] {
      try {
        model_loader(state);
      } catch (...) {
        report_internal_fault(current_exception_message());
      }
    }).detach();
  } catch (const std::exception& e) {
    std::cerr << "failed to spawn thread: " << e.what() << std::endl;
    std::_Exit(101);
  }
}

// The personal mode, once listening: its instance file, error reports and
// idle watchdog, and its page opened in the user's browser.
void open_personal(HttpServer& http, const StatePtr& state,
                   const std::shared_ptr<PersonalState>& personal, const InstanceSlot& instance,
                   const EnvReader& env) {
  write_instance_file_in(instance.folder, http.port(), state->key);
  personal->launch_folder = launch_page_folder(instance.folder, env);
  init_error_reporting(personal->services.data_dir(), personal->services.load_settings,
                       personal->services.mask_report);
  spawn_idle_watchdog(http, state, personal->instance_folder, env);
  const std::string address = "http://127.0.0.1:" + std::to_string(http.port()) + "/";
  std::cout << "已启动：" << address << std::endl;
  if (env("OSTREL_NO_BROWSER")) return;
  // The key goes to the browser through a page only this user can read,
  // never on the opener's command line.
  auto page = write_launch_page(personal->launch_keys, personal->launch_folder, http.port());
  std::string target = address;
  if (page.ok()) {
    target = page->string();
  } else {
    std::cerr << "启动页写入失败：" << page.error().plain() << std::endl;
  }
  if (has_display(env)) {
    open_in_browser(target);
  } else {
    std::cerr << no_display_line(target) << std::endl;
  }
}

void announce_private(AppState& state) {
  std::cout << "已启动：http://" << state.config.addr
            << "（同事在浏览器里打开这台服务器的地址即可）" << std::endl;
  if (!state.config.password) {
    std::cout << "提示：没有设置访问密码（OSTREL_PASSWORD），内网里任何人都能打开" << std::endl;
  }
  std::cout << state.mcp_numbers.start_line() << std::endl;
}

}  // namespace

int run_server(int argc, const char* const* argv) {
  prepare_process();
  install_terminate_fault_report();
  init_http_client();
  EnvReader env = process_env();
  Config config = load_config(env);
  auto mode = personal_mode_chosen(argc, argv, env);
  if (!mode.ok()) return report_start_failure(mode.error());
  config.personal = *mode;
  if (auto answered = answer_command_line(argc, argv, config.personal)) return *answered;

  // Held, in the personal mode, for as long as this process serves.
  InstanceSlot instance;
  if (!config.personal) {
    std::cout << "Veskor 私有化部署版 " << kPrivateVersion << std::endl;
  } else {
    if (auto ended = claim_personal_instance(env, config, instance)) return *ended;
    std::cout << "Veskor（浏览器版）" << kPersonalVersion << std::endl;
  }

  LoadedEngines loaded = starting_engines(config);
  start_pdf_helpers(config);

  // The personal mode's own part: its commands, its guard, the launch
  // pages, the error reports and the idle watchdog share it.
  std::shared_ptr<PersonalState> personal;
  if (config.personal) {
    personal = std::make_shared<PersonalState>();
    if (instance.notice) personal->instance_folder = instance.folder;
  }
  // The browser's batches run on one runner: its command starts them, its
  // uploads ready their threads.
  auto batches = server_batch_runner();
  StatePtr state = build_state(config, std::move(loaded.engines), std::move(loaded.ner_warning),
                               personal, batches);
  state->model_absent.store(loaded.ner_absent);

  std::unique_ptr<HttpServer> runtime = make_transport(config, *state);
  HttpServer& http = *runtime;
  state->blocking = http.blocking();
  state->blocking->set_admission_cap(state->config.max_inflight_bytes);

  if (config.personal) start_model_loader(state);
  http.run_every(kSweepInterval, [state] { sweep_sessions_once(*state); });
  http.run_every(kOcrIdleCheck, [state, running = std::make_shared<std::atomic<bool>>(false)] {
    give_back_idle_ocr_memory_soon(state, running);
  });

  // Set before any request can ask for it.
  if (config.personal) personal->services.mask_report = engine_report_masker(state, personal);
  Handler app = config.personal ? build_personal_app(state, personal, batches, http.delay_fn())
                                : build_private_app(state, batches, http.delay_fn());
  if (auto bound = http.bind(state->config.addr, std::move(app)); !bound.ok()) {
    return report_start_failure(bound.error());
  }
  state->port.store(http.port());

  if (config.personal) {
    open_personal(http, state, personal, instance, env);
  } else {
    announce_private(*state);
  }

  // PDF pages still under way are not waited for: their helpers end at once,
  // so their jobs answer within the shutdown's grace.
  http.shutdown_on_signals(stop_pdf_helpers);
  http.serve();
  http.wait();
  std::cout.flush();
  std::cerr.flush();
  // Jobs still running after the grace period are abandoned with the
  // process rather than waited for.
  std::_Exit(0);
}

}  // namespace ostrel
