// The web console through a real HTTP client against the real program beside
// the game-server simulator: what the API says, who may ask, the token a
// change needs, the screenshot paths it refuses, a ban lifted for good, and
// bans by hand with their records: kicked at once, lifted, searched and paged.
#include <gtest/gtest.h>
#include <httplib.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "clientsim/client_sim.h"
#include "gamesim/game_server_sim.h"
#include "base/limits.h"
#include "platform/socket.h"
#include "platform/tcp_connect_from.h"
#include "support/child_process.h"
#include "support/http_receiver.h"
#include "support/test_env.h"
#include "web/web_access.h"
#include "web/web_json.h"
#include "web/web_sessions.h"

namespace {

namespace fs = std::filesystem;

class WebConsoleApi : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(ACSERVER_BINARY, dir_.Path() + "acserver");
    game_.SetPassword("secret");
    game_.SetStatusAddon(false);
    // A 50 ms tick sends about 150 datagrams a minute before any kick or page
    // load adds more: near the engine's 180, which would leave pages empty.
    game_.SetRateLimit(0);
    game_.SetPlayers({{"Stranger", "10.0.0.9:27005"}, {"Bot Jo", "", 0, "", gamesim::TSimPlayerKind::Bot}});
    std::string error;
    ASSERT_TRUE(testenv::StartOnRconPort(game_, &error)) << error;
    webPort_ = testenv::PickRconPort() + 1000;  // free for TCP on loopback
    fs::create_directories(dir_.Path() + "zelk_screens/127.0.0.1");
    testenv::WriteFile(dir_.Path() + "zelk_screens/127.0.0.1/^07.12.26^12.00.00^IP^127.0.0.1^ID^ALICE.jpg",
                       "\xFF\xD8 not really a picture");
    testenv::WriteFile(dir_.Path() + "zelk_bans.txt", "\"30\" \"CHEATER-1\"\r\n\"p\" \"CHEATER-2\"\r\n");
  }
  void Start(const std::string& web) {
    testenv::WriteFile(dir_.Path() + "zelk_config.txt",
                       "\"rconhost\" \"127.0.0.1\"\n\"rconport\" \"" + std::to_string(game_.Port()) +
                           "\"\n\"rconpass\" \"secret\"\n\"cl_id\" \"abc\"\n\"startup_grace\" \"0\"\n\"allow_screens\" \"1\"\n"
                           "\"registry_host\" \"127.0.0.1:9\"\n" + web);
    server_.emplace(dir_.Path() + "acserver", std::vector<std::string>{"ACSERVER_TICK_MS=50"}, "/");
  }
  httplib::Client Browser(const std::string& password = "pw") const {
    httplib::Client client("127.0.0.1", webPort_);
    if (!password.empty()) client.set_basic_auth("admin", password.c_str());
    return client;
  }
  int StatusRuns() const {
    const std::vector<std::string> commands = game_.Commands();
    return static_cast<int>(std::count(commands.begin(), commands.end(), "status"));
  }
  // Waits, at the game server's pace, until it was asked for its players runs times.
  bool WaitForRuns(int runs) const {
    for (int waits = 0; waits < 200 && StatusRuns() < runs; ++waits) {
      game_.WaitForDatagrams(game_.Datagrams().size() + 1, 250);
    }
    return StatusRuns() >= runs;
  }
  std::string Web() const { return "\"web_listen\" \"127.0.0.1:" + std::to_string(webPort_) + "\"\n"; }

  testenv::TTempDir dir_;
  gamesim::TGameServerSim game_;
  int webPort_ = 0;
  std::optional<testenv::TChildProcess> server_;
};

TEST_F(WebConsoleApi, ShowsThePlayersBansAndScreensAndLiftsABanForGood) {
  Start(Web() + "\"web_password\" \"pw\"\n");
  ASSERT_TRUE(server_->WaitForOutput("Kicked \"Stranger\"", 20000)) << server_->Output();
  httplib::Client browser = Browser();

  // The run publishes its report once its kicks are out, just after the line.
  auto status = browser.Get("/api/status");
  for (int tries = 0; tries < 50 && status && status->body.find("\"player_list\":\"status\"") == std::string::npos;
       ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    status = browser.Get("/api/status");
  }
  ASSERT_TRUE(status);
  EXPECT_EQ(status->status, 200);
  EXPECT_NE(status->body.find("\"health\":\"answering\""), std::string::npos) << status->body;
  EXPECT_NE(status->body.find("\"player_list\":\"status\""), std::string::npos);
  EXPECT_NE(status->body.find("\"bans\":2"), std::string::npos);
  EXPECT_NE(status->body.find("\"result\":\"answering\",\"protected\":0,\"humans\":1,"), std::string::npos)
      << "Stranger unprotected, the bot not counted";
  EXPECT_NE(status->get_header_value("Content-Security-Policy").find("default-src 'none'"), std::string::npos);
  // On the file base the community is this server alone, from its last run.
  auto servers = browser.Get("/api/servers");
  ASSERT_TRUE(servers);
  EXPECT_NE(servers->body.find(":" + std::to_string(game_.Port()) + "\",\"version\":\"" + kVersionText +
                               "\",\"health\":\"answering\",\"players\":1,\"protected\":0,"),
            std::string::npos)
      << servers->body;
  EXPECT_NE(servers->body.find("\"silent\":false,\"self\":true}],\"error\":null}"), std::string::npos);

  auto players = browser.Get("/api/players");
  ASSERT_TRUE(players);
  EXPECT_NE(players->body.find("{\"name\":\"Stranger\",\"address\":\"10.0.0.9\",\"port\":27005"), std::string::npos)
      << players->body;
  EXPECT_NE(players->body.find("\"protection\":\"none\""), std::string::npos);
  EXPECT_NE(players->body.find("\"name\":\"Bot Jo\",\"address\":\"\",\"port\":0,\"userid\":"), std::string::npos);
  EXPECT_NE(players->body.find("\"kind\":\"bot\""), std::string::npos);

  auto screens = browser.Get("/api/screens");
  ASSERT_TRUE(screens);
  EXPECT_NE(screens->body.find("\"identifier\":\"ALICE\""), std::string::npos) << screens->body;
  auto image = browser.Get("/screens/127.0.0.1/%5E07.12.26%5E12.00.00%5EIP%5E127.0.0.1%5EID%5EALICE.jpg");
  ASSERT_TRUE(image);
  EXPECT_EQ(image->status, 200);
  EXPECT_EQ(image->get_header_value("Content-Type"), "image/jpeg");
  for (const char* path : {"/screens/127.0.0.1/..%2F..%2Fzelk_config.txt", "/screens/..%2F..%2F/zelk_config.txt",
                           "/screens/127.0.0.1/..", "/screens/127.0.0.1/x.jpg"}) {
    auto refused = browser.Get(path);
    ASSERT_TRUE(refused) << path;
    EXPECT_EQ(refused->status, 404) << path;
    EXPECT_EQ(refused->body.find("secret"), std::string::npos) << path;
  }

  // A change needs the page's token: a foreign page cannot send it.
  auto noToken = browser.Post("/api/bans/lift", "identifier=CHEATER-1", "application/x-www-form-urlencoded");
  ASSERT_TRUE(noToken);
  EXPECT_EQ(noToken->status, 403);
  auto page = browser.Get("/");
  ASSERT_TRUE(page);
  const std::string meta = "name=\"console-token\" content=\"";
  const size_t at = page->body.find(meta);
  ASSERT_NE(at, std::string::npos);
  const std::string token = page->body.substr(at + meta.size(), 32);
  auto lifted = browser.Post("/api/bans/lift", httplib::Headers{{"X-Console-Token", token}}, "identifier=CHEATER-1",
                             "application/x-www-form-urlencoded");
  ASSERT_TRUE(lifted);
  EXPECT_EQ(lifted->body, "{\"removed\":1}");
  ASSERT_TRUE(server_->WaitForOutput("Ban of ID CHEATER-1 lifted from the web console", 5000));
  // The minute's maintenance (with every second supervision run, every 3 s
  // here) must not bring it back: wait for four more runs.
  ASSERT_TRUE(WaitForRuns(StatusRuns() + 4));
  const std::string bans = testenv::ReadFile(dir_.Path() + "zelk_bans.txt");
  EXPECT_EQ(bans.find("CHEATER-1"), std::string::npos) << bans;
  EXPECT_NE(bans.find("CHEATER-2"), std::string::npos);

  auto metrics = browser.Get("/metrics");
  ASSERT_TRUE(metrics);
  EXPECT_NE(metrics->body.find("acserver_kicks_total{reason=\"no_client\"} "), std::string::npos) << metrics->body;
  EXPECT_EQ(metrics->body.find("acserver_kicks_total{reason=\"no_client\"} 0\n"), std::string::npos);
  EXPECT_NE(metrics->body.find("\nacserver_game_server_up{state=\"answering\"} 1\n"), std::string::npos);
  EXPECT_NE(metrics->body.find("\nacserver_bans_in_force 1\n"), std::string::npos) << "CHEATER-2 is left";
  EXPECT_EQ(metrics->body.find("\nacserver_last_supervision_timestamp_seconds 0\n"), std::string::npos);

  // A ban by hand of a client whose player is on the game server: kicked at
  // once, by userid, and turned away at its next connect.
  std::string error;
  auto eve = clientsim::TClientSim::Open("127.0.0.1", game_.Port() + 1000, &error);
  ASSERT_TRUE(eve) << error;
  ASSERT_EQ(eve->Command(clientsim::ConnectLine("Eve", "EVE-7", "abc"), 20000).value_or("").rfind("rpl:accept", 0), 0u);
  game_.SetPlayers({{"Eve", "127.0.0.1:27007", 9}});
  ASSERT_TRUE(WaitForRuns(StatusRuns() + 2));
  ASSERT_EQ(eve->Command(clientsim::UpdateLine("Eve", "1"), 20000), "rpl:strue") << "her player is listed";
  const httplib::Headers withToken{{"X-Console-Token", token}};
  const std::string form = "application/x-www-form-urlencoded";
  EXPECT_EQ(browser.Post("/api/bans", "identifier=EVE-7&reason=aimbot", form)->status, 403) << "no token";
  auto hostile = browser.Post("/api/bans", withToken, "identifier=EVE-7%0D%0A%22p%22+%22ANN&reason=aimbot", form);
  ASSERT_TRUE(hostile);
  EXPECT_EQ(hostile->status, 400);
  EXPECT_NE(hostile->body.find("the identifier has a control byte"), std::string::npos) << hostile->body;
  auto banned = browser.Post("/api/bans", withToken, "identifier=EVE-7&reason=aimbot", form);
  ASSERT_TRUE(banned);
  EXPECT_NE(banned->body.find(
                "\"identifier\":\"EVE-7\",\"name\":\"Eve\",\"address\":\"127.0.0.1\",\"reason\":\"aimbot\""),
            std::string::npos)
      << banned->body;
  EXPECT_NE(banned->body.find(
                "\"origin\":{\"kind\":\"web\",\"name\":\"admin\",\"identifier\":\"\",\"address\":\"127.0.0.1\"}"),
            std::string::npos)
      << banned->body;
  EXPECT_TRUE(banned->body.ends_with(",\"kicked\":true}")) << banned->body;
  const std::vector<std::string> commands = game_.Commands();
  EXPECT_EQ(std::count_if(commands.begin(), commands.end(),
                          [](const std::string& c) { return c.rfind("kick #9 ZELK anticheat: ", 0) == 0; }),
            1);
  EXPECT_TRUE(server_->WaitForOutput("User disconnected (BANED) : Eve", 5000)) << server_->Output();
  auto again = clientsim::TClientSim::Open("127.0.0.1", game_.Port() + 1000, &error);
  ASSERT_TRUE(again) << error;
  EXPECT_EQ(again->Command(clientsim::ConnectLine("Eve", "EVE-7", "abc"), 20000), "rpl:ban");

  // Lifted with a reason, then banned again for 30 minutes: her player is
  // gone, so nobody is kicked; the record shows the earlier ban, lifted.
  auto liftedEve = browser.Post("/api/bans/lift", withToken, "identifier=EVE-7&reason=appeal+granted", form);
  ASSERT_TRUE(liftedEve);
  EXPECT_EQ(liftedEve->body, "{\"removed\":1}");
  auto again30 = browser.Post("/api/bans", withToken, "identifier=EVE-7&minutes=30&reason=wallhack", form);
  ASSERT_TRUE(again30);
  EXPECT_TRUE(again30->body.ends_with(",\"kicked\":false}")) << again30->body;
  auto both = browser.Get("/api/bans?filter=all&q=eve-7");
  ASSERT_TRUE(both);
  ASSERT_EQ(both->body.rfind("{\"total\":2,\"page\":1,\"per_page\":50,\"bans\":[{\"id\":", 0), 0u) << both->body;
  auto second = browser.Get("/api/bans?filter=all&q=EVE-7&per_page=1&page=2");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->body.rfind("{\"total\":2,\"page\":2,\"per_page\":1,\"bans\":[{", 0), 0u) << second->body;
  EXPECT_EQ(testenv::CountOf(second->body, "{\"id\":"), 1) << second->body;
  EXPECT_NE(second->body.find("\"reason\":\"aimbot\""), std::string::npos) << "the older: " << second->body;
  EXPECT_NE(second->body.find("\"end\":{\"kind\":\"lifted\",\"at\":"), std::string::npos) << second->body;
  EXPECT_TRUE(second->body.ends_with(",\"by\":\"admin\",\"from\":\"web 127.0.0.1\",\"reason\":\"appeal granted\"}}]}"))
      << second->body;
  const auto firstId = [](const std::string& page) {
    const size_t at = page.find("[{\"id\":") + 7;
    return page.substr(at, page.find(',', at) - at);
  };
  const std::string newestId = firstId(both->body);
  const std::string olderId = firstId(second->body);
  auto record = browser.Get("/api/bans/" + newestId);
  ASSERT_TRUE(record);
  EXPECT_NE(record->body.find("\"history\":[{\"id\":" + olderId + ",\"identifier\":\"EVE-7\","), std::string::npos)
      << record->body;
  EXPECT_NE(record->body.find("\"minutes_left\":30,"), std::string::npos) << record->body;

  // The file counts minutes only while the server runs: after a stop it
  // enforces longer than planned, and the record shows what it enforces.
  std::string file = testenv::ReadFile(dir_.Path() + "zelk_bans.txt");
  ASSERT_NE(file.find("\"30\" \"EVE-7\""), std::string::npos) << file;
  file.replace(file.find("\"30\" \"EVE-7\""), 4, "\"95\"");
  testenv::WriteFile(dir_.Path() + "zelk_bans.txt", file);
  auto enforced = browser.Get("/api/bans/" + newestId);
  ASSERT_TRUE(enforced);
  EXPECT_NE(enforced->body.find("\"in_force\":true,\"enforced\":true,\"minutes_left\":95,"), std::string::npos)
      << enforced->body;
  const auto field = [&](const std::string& name) {
    const size_t at = enforced->body.find("\"" + name + "\":") + name.size() + 3;
    return std::atoll(enforced->body.c_str() + at);
  };
  EXPECT_EQ(field("planned_ends_at") - field("made_at"), 30 * 60) << enforced->body;
  EXPECT_NEAR(static_cast<double>(field("ends_at") - field("made_at")), 95 * 60, 5) << enforced->body;
  EXPECT_EQ(browser.Get("/api/bans?filter=lifted")->status, 400);
  EXPECT_EQ(browser.Get("/api/bans/999999")->status, 404);
}

// Several admins, each with a role: web_password is the first owner until an
// account exists; each ban and lift records its author, a viewer changes
// nothing, a disabled account is out at once, and the audit trail lists it.
TEST_F(WebConsoleApi, AccountsWithRolesEachChangeRecordsItsAuthor) {
  Start(Web() + "\"web_password\" \"pw\"\n");
  ASSERT_TRUE(server_->WaitForOutput("(user admin, the password of web_password until an account exists)", 20000))
      << server_->Output();
  const auto as = [this](const std::string& name, const std::string& password) {
    httplib::Client client("127.0.0.1", webPort_);
    client.set_basic_auth(name, password);
    return client;
  };
  httplib::Client admin = as("admin", "pw");
  auto page = admin.Get("/");
  ASSERT_TRUE(page);
  const std::string meta = "name=\"console-token\" content=\"";
  const httplib::Headers token{{"X-Console-Token", page->body.substr(page->body.find(meta) + meta.size(), 32)}};
  const std::string form = "application/x-www-form-urlencoded";
  const auto post = [&](httplib::Client& client, const std::string& path, const std::string& body) {
    auto result = client.Post(path, token, body, form);
    return result ? result->status : 0;
  };
  EXPECT_EQ(admin.Get("/api/me")->body, "{\"name\":\"admin\",\"role\":\"owner\",\"password_login\":true}");
  EXPECT_EQ(post(admin, "/api/accounts", "name=vic&role=viewer&password=viewer-pw"), 400) << "the first is an owner";
  EXPECT_EQ(post(admin, "/api/accounts", "name=ann&role=owner&password=short"), 400);
  ASSERT_EQ(post(admin, "/api/accounts", "name=ann&role=owner&password=ann-secret"), 200);
  EXPECT_EQ(admin.Get("/api/me")->status, 401) << "web_password stops once an account exists";

  httplib::Client ann = as("ann", "ann-secret");
  ASSERT_EQ(post(ann, "/api/accounts", "name=bob&role=admin&password=bob-secret"), 200);
  ASSERT_EQ(post(ann, "/api/accounts", "name=vic&role=viewer&password=vic-secret"), 200);
  EXPECT_EQ(post(ann, "/api/accounts", "name=bob&role=admin&password=bob-secret"), 409);
  httplib::Client bob = as("bob", "bob-secret");
  httplib::Client vic = as("vic", "vic-secret");
  EXPECT_EQ(as("bob", "wrong-pw").Get("/api/me")->status, 401);

  ASSERT_EQ(post(ann, "/api/bans", "identifier=EVE-9&reason=aimbot"), 200);
  EXPECT_EQ(post(vic, "/api/bans/lift", "identifier=EVE-9&reason=x"), 403) << "a viewer changes nothing";
  EXPECT_EQ(post(vic, "/api/players/kick", "userid=1&reason=x"), 403) << "nor kicks anyone";
  EXPECT_EQ(post(bob, "/api/accounts/role", "name=vic&role=owner"), 403) << "an admin manages no accounts";
  ASSERT_EQ(post(bob, "/api/bans/lift", "identifier=EVE-9&reason=appeal"), 200);
  auto record = vic.Get("/api/bans?filter=all&q=EVE-9");
  ASSERT_TRUE(record);
  EXPECT_NE(record->body.find("\"origin\":{\"kind\":\"web\",\"name\":\"ann\""), std::string::npos) << record->body;
  EXPECT_NE(record->body.find("\"by\":\"bob\",\"from\":\"web 127.0.0.1\",\"reason\":\"appeal\""), std::string::npos)
      << record->body;

  EXPECT_EQ(post(ann, "/api/accounts/disable", "name=ann&disabled=1"), 409) << "the last owner stays";
  ASSERT_EQ(post(ann, "/api/accounts/disable", "name=bob&disabled=1"), 200);
  EXPECT_EQ(bob.Get("/api/me")->status, 401) << "out at once";
  auto audit = vic.Get("/api/audit?q=bob");
  ASSERT_TRUE(audit);
  EXPECT_EQ(audit->body.rfind("{\"total\":3,", 0), 0u) << audit->body;
  for (const char* line : {"\"account\":\"ann\",\"address\":\"web 127.0.0.1\",\"action\":\"account disable\"",
                                  "\"account\":\"bob\",\"address\":\"web 127.0.0.1\",\"action\":\"lift\",\"target\":\"EVE-9\"",
                                  "\"action\":\"account add\",\"target\":\"bob\",\"detail\":\"admin\""}) {
    EXPECT_NE(audit->body.find(line), std::string::npos) << line << "\n" << audit->body;
  }
  testenv::TChildProcess tool(BANS_BINARY, {"ACSERVER_HOME=" + dir_.Path()}, "/", {"account", "list"});
  EXPECT_EQ(tool.WaitForExit(10000), 0);
  EXPECT_NE(tool.Output().find("bob"), std::string::npos) << tool.Output();
  EXPECT_NE(tool.Output().find("disabled"), std::string::npos) << tool.Output();
}

// The public ban list: a banned player finds his ban without a login (and
// nothing of anyone's address), appeals once, within the throttle; an admin
// lifts the ban from the answer, and the list shows the answer. The kick of
// the ban names where to appeal.
TEST_F(WebConsoleApi, PublicListAppealAnsweredByAnAdminLiftsTheBan) {
  Start(Web() + "\"web_password\" \"pw\"\n\"web_public\" \"1\"\n\"appeal_url\" \"https://bans.example.org/bans\"\n");
  ASSERT_TRUE(server_->WaitForOutput("Kicked \"Stranger\"", 20000)) << server_->Output();
  EXPECT_NE(server_->Output().find("Web console: the public ban list and its appeal form are at http://127.0.0.1:" +
                                   std::to_string(webPort_) + "/bans, open to anyone"),
            std::string::npos);
  httplib::Client admin = Browser();
  httplib::Client player = Browser("");
  auto page = player.Get("/bans");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->get_header_value("Content-Security-Policy").find("script-src 'nonce-"), std::string::npos);
  EXPECT_EQ(page->body.find("console-token"), std::string::npos);
  const std::string meta = "name=\"console-token\" content=\"";
  const std::string consolePage = admin.Get("/")->body;
  const httplib::Headers token{{"X-Console-Token", consolePage.substr(consolePage.find(meta) + meta.size(), 32)}};
  const std::string form = "application/x-www-form-urlencoded";

  // Eve, playing, banned by hand: the kick names where to appeal.
  std::string error;
  auto eve = clientsim::TClientSim::Open("127.0.0.1", game_.Port() + 1000, &error);
  ASSERT_TRUE(eve) << error;
  ASSERT_EQ(eve->Command(clientsim::ConnectLine("Eve", "EVE-7", "abc"), 20000).value_or("").rfind("rpl:accept", 0), 0u);
  game_.SetPlayers({{"Eve", "127.0.0.1:27007", 9}});
  ASSERT_TRUE(WaitForRuns(StatusRuns() + 2));
  ASSERT_EQ(eve->Command(clientsim::UpdateLine("Eve", "1"), 20000), "rpl:strue");
  ASSERT_EQ(admin.Post("/api/bans", token, "identifier=EVE-7&reason=aimbot", form)->status, 200);
  ASSERT_EQ(admin.Post("/api/bans", token, "identifier=ZED-1&name=Zed&reason=wallhack", form)->status, 200);
  const std::vector<std::string> commands = game_.Commands();
  EXPECT_NE(std::find(commands.begin(), commands.end(),
                      "kick #9 Banned: aimbot (for ever). Appeal: https://bans.example.org/bans"),
            commands.end());

  // Found by identifier, without an address; an address finds nothing.
  const auto idOf = [&](const std::string& query) {
    auto found = player.Get("/api/public/bans?filter=all&q=" + query);
    const size_t at = found ? found->body.find("{\"id\":") : std::string::npos;
    return at == std::string::npos ? std::string() : found->body.substr(at + 6, found->body.find(',', at) - at - 6);
  };
  auto found = player.Get("/api/public/bans?q=eve-7");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->body.rfind("{\"total\":1,\"page\":1,\"per_page\":50,\"appeals\":true,\"bans\":[{\"id\":", 0), 0u)
      << found->body;
  EXPECT_NE(found->body.find("\"name\":\"Eve\",\"identifier\":\"EVE-7\",\"reason\":\"aimbot\""), std::string::npos);
  EXPECT_EQ(found->body.find("127.0.0.1"), std::string::npos) << found->body;
  EXPECT_EQ(player.Get("/api/public/bans?filter=all&q=127.0.0")->body.rfind("{\"total\":0,", 0), 0u);
  const std::string eveBan = idOf("EVE-7");

  // The appeal: only from the page's own form, once while it is open, three
  // an hour from one address.
  const std::string origin = "http://127.0.0.1:" + std::to_string(webPort_);
  const auto appeal = [&](const std::string& ban, const httplib::Headers& headers) {
    return player.Post("/api/public/appeals", headers, "ban=" + ban + "&text=I+was+not+cheating&contact=eve%40example.org",
                       form);
  };
  const httplib::Headers fromForm{{"X-Appeal-Form", "1"}, {"Origin", origin}};
  EXPECT_EQ(appeal(eveBan, {{"Origin", origin}})->status, 403) << "not sent by the form";
  EXPECT_EQ(appeal(eveBan, {{"X-Appeal-Form", "1"}, {"Origin", "http://evil.example"}})->status, 403);
  auto filed = appeal(eveBan, fromForm);
  ASSERT_TRUE(filed);
  ASSERT_EQ(filed->status, 200) << filed->body;
  const auto appealId = [](const std::string& body) {  // {"appeal":{"id":N,...
    const size_t at = body.find("\"id\":") + 5;
    return body.substr(at, body.find(',', at) - at);
  };
  const std::string eveAppeal = appealId(filed->body);
  EXPECT_EQ(appeal(eveBan, fromForm)->status, 409) << "one open appeal per ban";
  // A page reached by another of the host's addresses posts to that address.
  const std::string other = "127.0.0.2:" + std::to_string(webPort_);
  EXPECT_EQ(appeal(eveBan, {{"X-Appeal-Form", "1"}, {"Host", other}, {"Origin", "http://" + other}})->status, 409);
  EXPECT_EQ(appeal(eveBan, {{"X-Appeal-Form", "1"}, {"Host", other}, {"Origin", "http://127.0.0.3:8080"}})->status,
            403)
      << "neither the Host it was sent to nor one of the console's names";
  const std::string rejectedBan = idOf("CHEATER-2");
  auto second = appeal(rejectedBan, fromForm);
  ASSERT_EQ(second->status, 200);
  EXPECT_EQ(appeal(idOf("ZED-1"), fromForm)->status, 200);
  EXPECT_EQ(appeal(idOf("CHEATER-1"), fromForm)->status, 429) << "the fourth within the hour";
  auto open = admin.Get("/api/appeals");
  ASSERT_TRUE(open);
  EXPECT_EQ(open->body.rfind("{\"total\":3,", 0), 0u) << open->body;
  EXPECT_NE(open->body.find("\"text\":\"I was not cheating\",\"contact\":\"eve@example.org\",\"address\":\"127.0.0.1\""),
            std::string::npos)
      << open->body;

  // The admin lifts Eve's ban from her appeal, and rejects another.
  EXPECT_EQ(admin.Post("/api/appeals/answer", "id=" + eveAppeal + "&decision=lift", form)->status, 403) << "no token";
  auto lifted = admin.Post("/api/appeals/answer", token, "id=" + eveAppeal + "&decision=lift&answer=demo+reviewed", form);
  ASSERT_TRUE(lifted);
  EXPECT_NE(lifted->body.find("\"state\":\"lifted\""), std::string::npos) << lifted->body;
  EXPECT_TRUE(lifted->body.ends_with(",\"removed\":1}")) << lifted->body;
  const std::string secondAppeal = appealId(second->body);
  EXPECT_EQ(admin.Post("/api/appeals/answer", token, "id=" + secondAppeal + "&decision=reject", form)->status, 400)
      << "a rejection needs a reason";
  ASSERT_EQ(admin.Post("/api/appeals/answer", token, "id=" + secondAppeal + "&decision=reject&answer=seen+on+demo", form)
                ->status,
            200);
  EXPECT_EQ(admin.Post("/api/appeals/answer", token, "id=" + eveAppeal + "&decision=reject&answer=x", form)->status, 409);
  ASSERT_TRUE(server_->WaitForOutput("Appeal " + eveAppeal + " (ID EVE-7) answered from the web console by admin "
                                     "(127.0.0.1): ban lifted: demo reviewed",
                                     5000))
      << server_->Output();

  // The public list shows both answers; Eve may play again.
  auto shown = player.Get("/api/public/bans/" + eveBan);
  ASSERT_TRUE(shown);
  EXPECT_NE(shown->body.find("\"in_force\":false"), std::string::npos) << shown->body;
  EXPECT_NE(shown->body.find("\"appeal\":{\"id\":" + eveAppeal + ",\"state\":\"lifted\","), std::string::npos)
      << shown->body;
  EXPECT_TRUE(shown->body.ends_with(",\"answer\":\"demo reviewed\"}}}")) << shown->body;
  auto rejected = player.Get("/api/public/bans/" + rejectedBan);
  EXPECT_NE(rejected->body.find("\"in_force\":true"), std::string::npos) << rejected->body;
  EXPECT_NE(rejected->body.find("\"state\":\"rejected\""), std::string::npos) << rejected->body;
  EXPECT_EQ(testenv::ReadFile(dir_.Path() + "zelk_bans.txt").find("EVE-7"), std::string::npos);
  auto again = clientsim::TClientSim::Open("127.0.0.1", game_.Port() + 1000, &error);
  ASSERT_TRUE(again) << error;
  EXPECT_EQ(again->Command(clientsim::ConnectLine("Eve", "EVE-7", "abc"), 20000).value_or("").rfind("rpl:accept", 0), 0u);
  std::string trail;
  for (int tries = 0; tries < 100 && testenv::CountOf(trail, "\"action\":\"appeal ") < 2; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    trail = admin.Get("/api/audit?q=appeal")->body;
  }
  EXPECT_NE(trail.find("\"action\":\"appeal lift\",\"target\":\"EVE-7\",\"detail\":\"appeal " + eveAppeal +
                       ": demo reviewed\""),
            std::string::npos)
      << trail;
  EXPECT_NE(trail.find("\"action\":\"appeal reject\",\"target\":\"CHEATER-2\""), std::string::npos) << trail;
}

// promtool reads /metrics as Prometheus would, and lints it.
TEST_F(WebConsoleApi, MetricsPassPromtoolCheck) {
  if (testenv::TChildProcess("/bin/sh", {}, "/", {"-c", "command -v promtool"}).WaitForExit(5000) != 0) {
    GTEST_SKIP() << "promtool is not installed (scripts/install-deps.sh installs the prometheus package)";
  }
  Start(Web());
  ASSERT_TRUE(server_->WaitForOutput("Kicked \"Stranger\"", 20000)) << server_->Output();
  auto metrics = Browser("").Get("/metrics");
  ASSERT_TRUE(metrics);
  testenv::WriteFile(dir_.Path() + "metrics.txt", metrics->body);
  testenv::TChildProcess promtool("/bin/sh", {}, dir_.Path(), {"-c", "promtool check metrics < metrics.txt"});
  EXPECT_EQ(promtool.WaitForExit(10000), 0) << promtool.Output() << "\n" << metrics->body;
  EXPECT_EQ(promtool.Output(), "") << metrics->body;
}

// The admins' chat hears of a ban and a lift on the web console, and of the
// game server's health once two runs saw it change.
TEST_F(WebConsoleApi, BansLiftsAndHealthArePostedToTheNotificationUrl) {
  testenv::THttpReceiver chat;
  Start(Web() + "\"notify_url\" \"" + chat.Url() + "\"\n\"notify_format\" \"json\"\n");
  ASSERT_TRUE(server_->WaitForOutput("/.../SECR...", 20000)) << server_->Output();
  EXPECT_EQ(server_->Output().find("SECRETTOKEN"), std::string::npos) << "the URL's secret stays out of the console";
  ASSERT_TRUE(server_->WaitForOutput("Kicked \"Stranger\"", 20000)) << server_->Output();
  httplib::Client browser = Browser("");
  auto page = browser.Get("/");
  ASSERT_TRUE(page);
  const std::string meta = "name=\"console-token\" content=\"";
  const httplib::Headers withToken{{"X-Console-Token", page->body.substr(page->body.find(meta) + meta.size(), 32)}};
  const std::string form = "application/x-www-form-urlencoded";
  ASSERT_EQ(browser.Post("/api/bans", withToken, "identifier=NOTE-1&name=Norbert&minutes=60&reason=wallhack", form)->status,
            200);
  ASSERT_TRUE(chat.WaitForPosts(1));
  ASSERT_EQ(browser.Post("/api/bans/lift", withToken, "identifier=NOTE-1&reason=a+mistake", form)->body,
            "{\"removed\":1}");
  ASSERT_TRUE(chat.WaitForPosts(2));
  game_.SetPassword("");  // refuses every password from now on
  ASSERT_TRUE(chat.WaitForPosts(3, std::chrono::seconds(20)));
  const std::vector<std::string> posts = chat.Bodies();
  EXPECT_EQ(posts[0].rfind("{\"event\":\"ban\",", 0), 0u) << posts[0];
  EXPECT_NE(posts[0].find("\"name\":\"Norbert\",\"identifier\":\"NOTE-1\""), std::string::npos) << posts[0];
  EXPECT_NE(posts[0].find("\"minutes\":60,"), std::string::npos) << posts[0];
  EXPECT_NE(posts[0].find("\"origin\":\"web console\""), std::string::npos) << posts[0];
  EXPECT_EQ(posts[1].rfind("{\"event\":\"lift\",", 0), 0u) << posts[1];
  EXPECT_NE(posts[1].find("\"identifier\":\"NOTE-1\",\"by\":\"admin\",\"from\":\"web 127.0.0.1\",\"reason\":\"a mistake\""),
            std::string::npos)
      << posts[1];
  EXPECT_EQ(posts[2].rfind("{\"event\":\"health\",", 0), 0u) << posts[2];
  EXPECT_NE(posts[2].find("\"health\":\"refuses our rcon password\",\"previous\":\"answering\""), std::string::npos)
      << posts[2];
}

// A game server that refuses our password answers every command, so the run
// must say the refusal itself, and the metrics must not count it as up.
TEST_F(WebConsoleApi, ARefusedPasswordShowsInTheLastRunAndInTheMetrics) {
  game_.SetPassword("");  // refuses every password, and never bans for wrong ones
  Start(Web());
  ASSERT_TRUE(server_->WaitForOutput("Game server health: refuses our rcon password", 15000)) << server_->Output();
  std::string status;
  for (int waits = 0; waits < 200 && status.find("\"last_run\":{") == std::string::npos; ++waits) {
    game_.WaitForDatagrams(game_.Datagrams().size() + 1, 250);
    auto answer = Browser("").Get("/api/status");
    ASSERT_TRUE(answer);
    status = answer->body;
  }
  EXPECT_NE(status.find("\"result\":\"refuses our rcon password\""), std::string::npos) << status;
  EXPECT_NE(status.find("\"answered\":false"), std::string::npos) << status;
  auto metrics = Browser("").Get("/metrics");
  ASSERT_TRUE(metrics);
  EXPECT_EQ(metrics->body.find("\nacserver_rcon_failures_total 0\n"), std::string::npos) << "a refusal is a failure";
  EXPECT_NE(metrics->body.find("\nacserver_game_server_up{state=\"refuses our rcon password\"} 0\n"),
            std::string::npos)
      << metrics->body;
}

TEST_F(WebConsoleApi, PasswordIsNeededAndFiveWrongOnesThrottleTheAddress) {
  Start(Web() + "\"web_password\" \"pw\"\n");
  ASSERT_TRUE(server_->WaitForOutput("Web console: http://127.0.0.1:" + std::to_string(webPort_) + "/", 15000))
      << server_->Output();
  for (const char* path : {"/", "/api/status", "/metrics", "/api/bans/lift"}) {
    auto anonymous = Browser("").Get(path);
    ASSERT_TRUE(anonymous) << path;
    EXPECT_EQ(anonymous->status, 401) << path;
    EXPECT_FALSE(anonymous->get_header_value("WWW-Authenticate").empty());
  }
  EXPECT_EQ(Browser("").Get("/bans")->status, 404) << "no public list without web_public";
  EXPECT_EQ(Browser().Get("/api/public/bans")->status, 404);
  EXPECT_EQ(Browser().Get("/api/status")->status, 200);
  // The page loaded with the password opens a session; an API call does not.
  EXPECT_EQ(Browser().Get("/api/status")->get_header_value("Set-Cookie"), "");
  auto page = Browser().Get("/");
  ASSERT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  const std::string cookie = page->get_header_value("Set-Cookie");
  EXPECT_TRUE(cookie.ends_with("; Path=/; Max-Age=604800; HttpOnly; SameSite=Strict")) << cookie;
  const httplib::Headers session{{"Cookie", "theme=dark; " + cookie.substr(0, cookie.find(';'))}};
  const std::string meta = "name=\"console-token\" content=\"";
  const std::string token = page->body.substr(page->body.find(meta) + meta.size(), 32);

  for (int i = 0; i < 5; ++i) EXPECT_EQ(Browser("guess").Get("/api/status")->status, 401);
  auto throttled = Browser().Get("/api/status");
  EXPECT_EQ(throttled->status, 429) << "for 10 s even with the right password";
  EXPECT_EQ(throttled->get_header_value("Retry-After"), "10");
  auto inSession = Browser("guess").Get("/api/status", session);
  EXPECT_EQ(inSession->status, 200) << "the session is let in, throttle or wrong password";
  EXPECT_EQ(inSession->get_header_value("Content-Type"), "application/json; charset=utf-8");
  auto logout = Browser("").Post("/api/logout", httplib::Headers{*session.begin(), {"X-Console-Token", token}}, "",
                                 "application/x-www-form-urlencoded");
  ASSERT_TRUE(logout);
  EXPECT_EQ(logout->status, 200);
  EXPECT_EQ(logout->get_header_value("Set-Cookie").find("acserver_session=; Path=/; Max-Age=0"), 0u);
  EXPECT_EQ(Browser().Get("/api/status", session)->status, 429) << "the session ended: the throttle holds again";
  // Said once, as it begins, on the console and in the full log (for fail2ban).
  const std::string line = "Web console: 127.0.0.1 throttled after 5 wrong passwords: one attempt per 10 s from there";
  ASSERT_TRUE(server_->WaitForOutput(line, 5000)) << server_->Output();
  EXPECT_EQ(testenv::CountOf(server_->Output(), line), 1);
  EXPECT_EQ(testenv::CountOf(testenv::ReadFile(dir_.Path() + "logs/zelk_logs.txt"), " : " + line + "\r\n"), 1);
}

// Each attack from the outside, against the real program: what it can make the
// console hold is bounded before any password is looked at.
TEST_F(WebConsoleApi, HostileClientsAreBoundedBeforeThePassword) {
  fs::create_directory_symlink("/etc", dir_.Path() + "zelk_screens/127.0.0.2");
  Start(Web() + "\"web_password\" \"pw\"\n\"web_hosts\" \"console.example.org\"\n");
  ASSERT_TRUE(server_->WaitForOutput("Web console: http://", 15000)) << server_->Output();
  const auto resident = [this] { return testenv::ResidentKb(server_->Pid()); };
  const long before = resident();

  // Only its own names: a page whose name was rebound to 127.0.0.1 reads nothing.
  for (const auto& [host, status] : std::vector<std::pair<std::string, int>>{
           {"evil.example:" + std::to_string(webPort_), 421}, {"localhost", 200}, {"Console.Example.org", 200},
           {"192.0.2.7:80", 200}}) {
    EXPECT_EQ(Browser().Get("/api/status", {{"Host", host}})->status, status) << host;
  }
  auto foreign = Browser().Post("/api/bans/lift", {{"Origin", "http://evil.example"}}, "identifier=CHEATER-1",
                                "application/x-www-form-urlencoded");
  EXPECT_EQ(foreign->status, 403);
  auto page = Browser().Get("/");
  const std::string meta = "name=\"console-token\" content=\"";
  const std::string token = page->body.substr(page->body.find(meta) + meta.size(), 32);
  for (const httplib::Headers& headers : {page->headers, Browser("").Get("/")->headers,
                                           Browser().Get("/api/status")->headers}) {
    for (const auto& [name, value] : headers) EXPECT_EQ(value.find(token), std::string::npos) << name;
  }
  EXPECT_EQ(Browser().Get("/screens/127.0.0.2/passwd")->status, 404) << "a linked directory is not followed";

  // 64 MiB of header lines and a 64 MiB chunked body, no password: each is
  // cut off early and the memory stays small.
  std::string error;
  auto flood = platform::TTcpStream::Connect({0x7F000001, static_cast<uint16_t>(webPort_)}, &error);
  ASSERT_TRUE(flood) << error;
  std::string lines = "GET / HTTP/1.1\r\nHost: localhost\r\n";
  for (int i = 0; i < 4096; ++i) lines += "X-" + std::to_string(i) + ": " + std::string(4, 'a') + "\r\n";
  bool open = true;
  for (int k = 0; k < 1024 && open; ++k) open = flood->WriteAll(lines);
  EXPECT_FALSE(open) << "closed long before 64 MiB";
  auto chunked = platform::TTcpStream::Connect({0x7F000001, static_cast<uint16_t>(webPort_)}, &error);
  ASSERT_TRUE(chunked) << error;
  open = chunked->WriteAll("POST /api/bans/lift HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n\r\n");
  const std::string chunk = "10000\r\n" + std::string(0x10000, 'b') + "\r\n";
  for (int k = 0; k < 1024 && open; ++k) open = chunked->WriteAll(chunk);
  EXPECT_FALSE(open) << "closed long before 64 MiB";
  EXPECT_LT(resident(), std::max(before, 0L) + 64 * 1024) << "resident size in KiB";

  // 1,000 silent connections from 40 addresses hold no request up.
  std::vector<platform::TTcpStream> silent;
  for (uint32_t address = 0x7F000100; address < 0x7F000100 + 40; ++address) {
    for (int k = 0; k < 25; ++k) {
      auto stream = platform::ConnectTcpFrom({0x7F000001, static_cast<uint16_t>(webPort_)}, address, &error);
      ASSERT_TRUE(stream) << error;
      silent.push_back(std::move(*stream));
    }
  }
  const auto asked = std::chrono::steady_clock::now();
  auto answered = Browser().Get("/api/status");
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->status, 200);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1));
}

// A kick from the Players tab reaches the game server by userid with the
// admin's reason, only for a player of the last list, and is logged and
// audited.
TEST_F(WebConsoleApi, AKickFromTheConsoleReachesTheGameServerByUserid) {
  game_.SetPlayers({{"Stranger", "10.0.0.9:27005", 12}});
  Start(Web() + "\"startup_grace\" \"600\"\n");  // supervision leaves him alone
  httplib::Client browser = Browser("");
  std::string listed;
  for (int waits = 0; waits < 200 && listed.find("\"name\":\"Stranger\"") == std::string::npos; ++waits) {
    game_.WaitForDatagrams(game_.Datagrams().size() + 1, 250);
    auto players = browser.Get("/api/players");
    listed = players ? players->body : "";
  }
  ASSERT_NE(listed.find("\"userid\":12"), std::string::npos) << listed << server_->Output();
  auto page = browser.Get("/");
  ASSERT_TRUE(page);
  const std::string meta = "name=\"console-token\" content=\"";
  const httplib::Headers withToken{{"X-Console-Token", page->body.substr(page->body.find(meta) + meta.size(), 32)}};
  const std::string form = "application/x-www-form-urlencoded";
  EXPECT_EQ(browser.Post("/api/players/kick", withToken, "userid=12", form)->status, 400) << "no reason";
  EXPECT_EQ(browser.Post("/api/players/kick", withToken, "userid=13&reason=x", form)->status, 404);
  EXPECT_EQ(browser.Post("/api/players/kick", withToken, "name=Nobody&reason=x", form)->status, 404);
  auto kicked = browser.Post("/api/players/kick", withToken, "userid=12&reason=spawn+%22killing%22%0A", form);
  ASSERT_TRUE(kicked);
  EXPECT_EQ(kicked->body, "{\"kicked\":true,\"name\":\"Stranger\",\"userid\":12}");
  const std::vector<gamesim::TSimKick> kicks = game_.Kicks();
  ASSERT_EQ(kicks.size(), 1u);
  EXPECT_TRUE(kicks[0].Found);
  EXPECT_EQ(kicks[0].UserId, 12);
  EXPECT_EQ(kicks[0].Shown, "spawn 'killing'") << "no quote or line break of the reason reaches the command";
  EXPECT_TRUE(server_->WaitForOutput(
      "Kick of \"Stranger\" (10.0.0.9) made from the web console (127.0.0.1): spawn \"killing\"", 5000))
      << server_->Output();
  std::string audit;
  for (int tries = 0; tries < 100 && audit.find("\"action\":\"kick\"") == std::string::npos; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    audit = browser.Get("/api/audit?q=kick")->body;
  }
  EXPECT_NE(audit.find("\"action\":\"kick\",\"target\":\"Stranger\",\"detail\":\"spawn \\\"killing\\\"\\u000a\""),
            std::string::npos)
      << audit;
}

// Given a certificate and its key the console speaks HTTPS, and its session
// cookie is Secure; a certificate the library refuses keeps the console off,
// and the rest runs.
TEST_F(WebConsoleApi, HttpsWithItsCertificateAndOffWithABadOne) {
  testenv::TChildProcess openssl(
      "/bin/sh", {}, dir_.Path(),
      {"-c", "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=localhost "
             "-addext subjectAltName=IP:127.0.0.1 -keyout key.pem -out cert.pem 2>&1"});
  ASSERT_EQ(openssl.WaitForExit(30000), 0) << openssl.Output();
  const std::string tls = "\"web_password\" \"pw\"\n\"web_tls_cert\" \"cert.pem\"\n\"web_tls_key\" \"";
  testenv::WriteFile(dir_.Path() + "junk.pem", "-----BEGIN PRIVATE KEY-----\nnot a key\n-----END PRIVATE KEY-----\n");
  Start(Web() + tls + "junk.pem\"\n");
  ASSERT_TRUE(server_->WaitForOutput("Kicked \"Stranger\"", 20000)) << server_->Output();
  EXPECT_NE(server_->Output().find("Web console not started: HTTPS on 127.0.0.1:" + std::to_string(webPort_) +
                                   " failed: "),
            std::string::npos)
      << server_->Output();
  server_->Signal(SIGTERM);
  ASSERT_EQ(server_->WaitForExit(15000), 0) << server_->Output();

  Start(Web() + tls + "key.pem\"\n");
  ASSERT_TRUE(server_->WaitForOutput("Web console: https://127.0.0.1:" + std::to_string(webPort_) + "/", 15000))
      << server_->Output();
  httplib::SSLClient browser("127.0.0.1", webPort_);
  browser.set_ca_cert_path((dir_.Path() + "cert.pem").c_str());
  browser.enable_server_certificate_verification(true);
  browser.set_basic_auth("admin", "pw");
  auto page = browser.Get("/");
  ASSERT_TRUE(page) << httplib::to_string(page.error());
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("name=\"console-token\""), std::string::npos);
  EXPECT_TRUE(page->get_header_value("Set-Cookie").ends_with("; HttpOnly; SameSite=Strict; Secure"))
      << page->get_header_value("Set-Cookie");
  auto plain = Browser().Get("/api/status");
  EXPECT_TRUE(!plain || plain->status != 200) << "no plain HTTP on that port";
}

TEST_F(WebConsoleApi, OffLoopbackWithoutAPasswordItStaysOffAndTheRestRuns) {
  Start("\"web_listen\" \"0.0.0.0:" + std::to_string(webPort_) + "\"\n");
  ASSERT_TRUE(server_->WaitForOutput("Kicked \"Stranger\"", 20000)) << server_->Output();
  EXPECT_NE(server_->Output().find("Web console not started: 0.0.0.0:" + std::to_string(webPort_) +
                                   " is not a loopback address, and web_password is empty"),
            std::string::npos);
  EXPECT_FALSE(Browser("").Get("/api/status"));
}

// The throttle slows guessing but never keeps the right password out for
// more than 10 s, and an address that guessed nothing is never held up.
TEST(WebAccess, ThrottleSlowsGuessesAndNeverLocksTheAdminOut) {
  testenv::TTempDir dir;  // the throttle's log line goes there
  testenv::ResetProcessFacilities(dir.Path());
  TWebAccess access;
  TWebUsers users(nullptr, "pw");
  const auto login = [&users](const std::string& name, const std::string& password) {
    return users.Login(name, password);
  };
  const std::string right = httplib::make_basic_authentication_header("admin", "pw").second;
  EXPECT_EQ(BasicAuthorization("admin", "pw"), right);
  const std::string wrong = BasicAuthorization("admin", "guess");
  const auto start = TWebAccess::Clock::time_point{} + std::chrono::hours(1);
  using std::chrono::seconds;
  using V = TWebAccess::Verdict;
  const auto check = [&](const std::string& address, const std::string& authorization, TWebAccess::Clock::time_point at) {
    return access.Check(address, authorization, login, at).Outcome;
  };
  EXPECT_EQ(check("10.0.0.1", "", start), V::WrongPassword) << "a first ask is no guess";
  for (int i = 0; i < 5; ++i) EXPECT_EQ(check("10.0.0.1", wrong, start + seconds(i)), V::WrongPassword);
  EXPECT_EQ(check("10.0.0.1", right, start + seconds(13)), V::Throttled);
  EXPECT_EQ(check("10.0.0.2", right, start + seconds(5)), V::Allowed) << "an address that guessed nothing";
  EXPECT_EQ(check("10.0.0.1", right, start + seconds(14)), V::Allowed) << "10 s after the last guess";
  // The user name is throttled across addresses: one guess each from many
  // addresses, then each of them gets one attempt per 10 s.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(check("10.0.1." + std::to_string(i), wrong, start + seconds(20)), V::WrongPassword);
  }
  EXPECT_EQ(check("10.0.1.0", wrong, start + seconds(25)), V::Throttled);
  EXPECT_EQ(check("10.0.1.0", right, start + seconds(30)), V::Allowed);
  // Wrong passwords spread wider than the minute are forgotten.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(check("10.0.0.3", wrong, start + seconds(100 + 61 * i)), V::WrongPassword);
  EXPECT_TRUE(ConstantTimeEquals("abc", "abc"));
  EXPECT_FALSE(ConstantTimeEquals("abc", "abd"));
  EXPECT_FALSE(ConstantTimeEquals("abc", "abcd"));
}

// A session ends at its idle time, at its lifetime however busy, at a
// logout, or pushed out by the newest logins when the table is full.
TEST(WebSessions, EndByIdleLifetimeLogoutOrCrowd) {
  TWebSessions sessions;
  const auto start = TWebSessions::Clock::time_point{} + std::chrono::hours(1);
  using std::chrono::hours;
  const TWebUser ann{"ann", AccountRole::Admin};
  const std::string busy = sessions.Open(ann, start);
  const std::string idle = sessions.Open(ann, start);
  EXPECT_EQ(busy.size(), 64u);
  EXPECT_NE(busy, idle);
  for (int h = 11; h < 7 * 24; h += 11) EXPECT_TRUE(sessions.Use(busy, start + hours(h))) << h;
  EXPECT_EQ(sessions.Use(busy, start + hours(160)).value_or(TWebUser{}).Name, "ann");
  EXPECT_FALSE(sessions.Use(idle, start + hours(12)));
  EXPECT_FALSE(sessions.Use(busy, start + hours(7 * 24)));
  EXPECT_FALSE(sessions.Use("", start));
  TWebSessions crowd;
  const std::string out = crowd.Open(ann, start);
  crowd.Close(out);
  EXPECT_FALSE(crowd.Use(out, start));
  const std::string oldest = crowd.Open(ann, start);
  const std::string kept = crowd.Open(ann, start);
  EXPECT_TRUE(crowd.Use(kept, start + hours(1)));
  for (size_t i = 0; i + 2 < kWebMaxSessions; ++i) crowd.Open(ann, start + hours(2));
  EXPECT_TRUE(crowd.Use(kept, start + hours(3))) << "the table is full, nobody pushed out yet";
  crowd.Open(ann, start + hours(3));
  EXPECT_FALSE(crowd.Use(oldest, start + hours(3))) << "the least recently used made room";
  EXPECT_TRUE(crowd.Use(kept, start + hours(3)));
  EXPECT_EQ(CookieValue("a=1; acserver_session=xyz; b=2", kWebSessionCookie), "xyz");
  EXPECT_EQ(CookieValue("xacserver_session=1", kWebSessionCookie), "");
}

// UTF-8 is written as it is; a byte that is no part of valid UTF-8 is read
// as cp1251 (a player's name from an older client), so the JSON stays UTF-8.
TEST(WebJson, EightBitTextsStayValidJson) {
  EXPECT_EQ(JsonString("a\"b\\c\n"), "\"a\\\"b\\\\c\\u000a\"");
  EXPECT_EQ(JsonString("\xD0\x98\xD0\xB3\xD1\x80\xD0\xBE\xD0\xBA \xE2\x82\xAC \xF0\x9F\x8E\xAE"),
            "\"\xD0\x98\xD0\xB3\xD1\x80\xD0\xBE\xD0\xBA \xE2\x82\xAC \xF0\x9F\x8E\xAE\"");
  EXPECT_EQ(JsonString("\xC8\xE3\xF0\xEE\xEA"), "\"\xD0\x98\xD0\xB3\xD1\x80\xD0\xBE\xD0\xBA\"") << "cp1251";
  // Broken, overlong and surrogate sequences are single bytes; 0x98 has no cp1251 character.
  EXPECT_EQ(JsonString("\xD0 \xC0\xAF \xED\xA0\x80 \x98"),
            "\"\xD0\xA0 \xD0\x90\xD0\x87 \xD0\xBD\xC2\xA0\xD0\x82 \xEF\xBF\xBD\"");
}

}  // namespace
