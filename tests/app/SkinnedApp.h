#pragma once

#include <gtest/gtest.h>

#include <QDate>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "app/FreshHomeTest.h"
#include "app/RunningApp.h"
#include "platform/files/Bundle.h"
#include "session/AppModel.h"
#include "support/StandinProcess.h"
#include "support/TempDir.h"

namespace tabloom::test {

// A fresh user's home and the account stand-in, which also serves the
// client configuration with `openPlatforms`; the window's warnings are
// checked by the test that loads it.
class SkinnedAppTest : public FreshHomeTest {
protected:
    // `openPlatforms` as a JSON list; `replies` the stand-in's scripted replies, if any.
    explicit SkinnedAppTest(const std::string& openPlatforms = R"(["wpk","aa","hh","jj"])",
                            const std::string& replies = "")
        : account_({"--service", "account", "--scenario-json",
                    R"({"open_platforms":)" + openPlatforms + (replies.empty() ? "" : R"(,"replies":)" + replies) +
                        "}"}) {}


    // The build in `brand` ("" is the default skin), signing in and fetching
    // the open platforms at the stand-in.
    void useBrand(const std::string& brand) const {
        const std::string url = "ws://127.0.0.1:" + std::to_string(account_.port);
        const auto bundle = readyBundle(account_.port, {{"TabloomBrand", brand},
                                                        {"TabloomDefaultServerURL", url},
                                                        {"TabloomPineappleServerURL", url}});
        ASSERT_NE(bundle, nullptr) << "no Info.plist in " << TABLOOM_APP_DIR;
        plat::Bundle::setMain(bundle);
    }

    // Signed in through `screen`, with "aa" open, on the page of the game whose tile is `tile`.
    void enterGame(const RunningApp& app, const SignInScreen& screen, const QString& tile, const QString& page) const {
        ASSERT_TRUE(app.isActive());
        ASSERT_NO_FATAL_FAILURE(signIn(app, account_, "player@example.com", screen));
        ASSERT_TRUE(waitFor([&] { return app.model()->openPlatforms->contains("aa"); }));
        ASSERT_TRUE(app.waitForItem(tile));
        app.click(tile);
        ASSERT_TRUE(app.waitForItem(page));
    }

    // Logs of two earlier days beside today's, so that each day menu lists days.
    void keepEarlierLogs() const {
        const auto documents = home_.path() / "data" / "tabloom" / "Documents";
        std::filesystem::create_directories(documents);
        for (const int back : {1, 2}) {
            const QString day = QDate::currentDate().addDays(-back).toString("yyyy-MM-dd");
            std::ofstream(documents / ("diag-" + day.toStdString() + ".log")) << "a line\n";
        }
    }

    // Signed in through the ZR screen, on its report page.
    void enterZRReport(const RunningApp& app) const {
        ASSERT_TRUE(app.isActive());
        ASSERT_NO_FATAL_FAILURE(signIn(app, account_, "player@example.com", zrSignIn()));
        app.click("zrReportRow");
        ASSERT_TRUE(app.waitForItem("zrFeedbackView"));
    }

    static std::string warningsOf(const RunningApp& app) { return app.qmlWarnings().join("\n").toStdString(); }

    StandinProcess account_;
};

}  // namespace tabloom::test
