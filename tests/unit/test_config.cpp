// The ini reader and the start-up settings read from vantrel.ini.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "config/config.h"
#include "shell/app.h"
#include "protocol/settingtable.h"
#include "shell/settingsfile.h"
#include "test_support.h"

namespace {

// Runs each test in a fresh empty directory, as the engine reads "vantrel.ini"
// from its working directory.
class ConfigTest : public ScratchDirectoryTest {
protected:
    // Serves the tests of the reader alone. Tests of ChessApp write vantrel.ini themselves,
    // because readConfiguration() takes no file name.
    ChessConfigFile load(const std::string &content) {
        writeFile("test.ini", content);
        ChessConfigFile config;
        EXPECT_TRUE(config.loadConfig("test.ini"));
        return config;
    }
};

TEST_F(ConfigTest, MissingFileLeavesTheListUnchanged) {
    ChessConfigFile config;
    // A pair added by hand shows that a failed load does not clear the list.
    config.pairs.emplace_back("Hash", "8");
    EXPECT_FALSE(config.loadConfig("nowhere.ini"));
    ASSERT_EQ(config.pairs.size(), 1u);
    EXPECT_EQ(config.getInt("Hash", 0), 8);
}

TEST_F(ConfigTest, EmptyFileLoadsWithNoPairs) {
    ChessConfigFile config = load("");
    EXPECT_TRUE(config.pairs.empty());
    // The caller's default is returned because the key is absent; a key with an empty value would
    // give 0 instead.
    EXPECT_EQ(config.getInt("Hash", 77), 77);
    EXPECT_EQ(config.getString("BookFile", "dflt"), "dflt");
}

TEST_F(ConfigTest, LinesAreKeptOrIgnoredByTheirShape) {
    // A line needs at least three characters and an '=' to be kept, and must not start with ';' or
    // '#'. The '#' line shows that the comment mark counts before the '=' inside it.
    ChessConfigFile config = load(
        "; engine settings\n"
        "# another comment=1\n"
        "a=\n"          // two characters: too short
        "ab=\n"         // key "ab", empty value
        "NoEqualsHere\n"
        "=value\n"      // empty key
        "Hash = 64\n"   // no trimming
        "Key=a=b\n"     // value is everything after the first '='
        "\n"
        "Last=1");      // no line end at the end of the file
    std::vector<std::pair<std::string, std::string>> expected = {
        {"ab", ""}, {"", "value"}, {"Hash ", " 64"}, {"Key", "a=b"}, {"Last", "1"}};
    // Comparing the whole list also checks that pairs stay in file order and that blanks remain
    // part of key and value.
    EXPECT_EQ(config.pairs, expected);
    // Keys must match exactly, so "Hash" does not find "Hash " with its blank. The blank in front
    // of 64 does no harm, since the number conversion skips it.
    EXPECT_EQ(config.getInt("Hash", -1), -1);
    EXPECT_EQ(config.getInt("Hash ", -1), 64);
}

TEST_F(ConfigTest, LineIsCutAtTheFirstControlCharacterAndKeepsUtf8) {
    ChessConfigFile config = load(
        "Hash=64\r\n"
        "Book=1\tcomment\n"
        "BookFile=b\xc3\xb6k.bin\n"  // bök.bin
        "PersonalityFile=\xe6\x80\xa7\xe6\xa0\xbc.ini\n"
        "X\x01=5\n"     // cut to "X": too short
        "Del=\x7f\n");  // 127 is still kept
    EXPECT_EQ(config.getString("Hash", ""), "64");
    EXPECT_EQ(config.getString("Book", ""), "1");
    EXPECT_EQ(config.getString("BookFile", ""), "b\xc3\xb6k.bin");
    EXPECT_EQ(config.getString("PersonalityFile", ""), "\xe6\x80\xa7\xe6\xa0\xbc.ini");
    EXPECT_EQ(config.getString("X", "none"), "none");
    EXPECT_EQ(config.getString("Del", ""), "\x7f");
}

TEST_F(ConfigTest, FirstPairWinsAndKeysAreCaseSensitive) {
    ChessConfigFile config = load("hash=16\nHash=64\nHash=128\n");
    // Of the two "Hash" pairs the earlier one answers, so 128 has no effect. "hash" is a separate
    // key and does not hide it.
    EXPECT_EQ(config.getInt("Hash", 0), 64);
    EXPECT_EQ(config.getInt("hash", 0), 16);
    EXPECT_EQ(config.getInt("HASH", 5), 5);
}

TEST_F(ConfigTest, IntegersFollowAtoi) {
    struct Case {
        const char *value;
        int expected;
    } cases[] = {{"42", 42}, {"  42", 42}, {"-7", -7}, {"+9", 9}, {"12abc", 12}, {"abc", 0}, {"", 0}};
    for (const Case &c : cases) {
        ChessConfigFile config;
        config.pairs.emplace_back("Key", c.value);
        // "abc" and the empty value give 0, not the default 99: the default is for a missing key,
        // not for an unreadable number.
        EXPECT_EQ(config.getInt("Key", 99), c.expected) << "value '" << c.value << "'";
    }
}

// A long line is one line, whatever its length: the end of a long comment
// is never read as a setting, and a long value is kept whole.
TEST_F(ConfigTest, OverlongLinesAreReadWhole) {
    for (size_t length : {1000u, 1021u, 1022u, 1023u, 5000u, 100000u}) {
        ChessConfigFile comment = load("# " + std::string(length, 'x') + "Hash=77\nBook=1\n");
        EXPECT_EQ(comment.getInt("Hash", -1), -1) << length;
        EXPECT_EQ(comment.getInt("Book", -1), 1) << length;
        ChessConfigFile value = load("Long=" + std::string(length, 'x') + "Tail=7\n");
        ASSERT_EQ(value.pairs.size(), 1u) << length;
        EXPECT_EQ(value.pairs[0].second.size(), length + 6) << length;
        EXPECT_EQ(value.getInt("Tail", 0), 0) << length;
    }
}

// Loads the file in a forked child that is ended after a few seconds, so that
// a reader that never returns fails the test instead of hanging it. Gives
// "loaded", "hung" or the refusal's reason.
std::string loadInChild(const char *name, int &hash) {
    int fds[2];
    if (pipe(fds) != 0) return "no pipe";
    fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        alarm(5);
        ChessConfigFile config;
        const bool loaded = config.loadConfig(name);
        const std::string answer = std::to_string(config.getInt("Hash", 0)) + " " + (loaded ? "loaded" : config.problem());
        if (write(fds[1], answer.data(), answer.size()) < 0) _exit(2);
        _exit(0);
    }
    close(fds[1]);
    std::string answer;
    char buffer[256];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, (size_t)n);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status)) return "hung";
    hash = atoi(answer.c_str());
    return answer.substr(answer.find(' ') + 1);
}

// Only a regular file of a sane size is read: a device, a named pipe or a
// folder is refused at once with its reason (never read for ever), and a name
// that leads to nothing has no reason to give.
TEST_F(ConfigTest, OnlyRegularFilesOfASaneSizeAreRead) {
    ASSERT_EQ(0, symlink("/dev/zero", "zero.ini"));
    ASSERT_EQ(0, symlink("nowhere.ini", "dangling.ini"));
    ASSERT_EQ(0, mkfifo("pipe.ini", 0600));
    ASSERT_EQ(0, mkdir("folder.ini", 0700));
    writeFile("huge.ini", "Hash=8\n" + std::string((size_t)CONFIG_FILE_SIZE_LIMIT, '#'));
    writeFile("limit.ini", "Hash=8\n" + std::string((size_t)CONFIG_FILE_SIZE_LIMIT - 8, '#') + "\n");
    const struct {
        const char *name;
        bool loads;
        const char *problem;
    } cases[] = {
        {"/dev/zero", false, "not a regular file"}, {"zero.ini", false, "not a regular file"},
        {"pipe.ini", false, "not a regular file"},  {"folder.ini", false, "not a regular file"},
        {"huge.ini", false, "larger than 1048576 bytes"}, {"limit.ini", true, ""},
        {"dangling.ini", false, ""},                {"nowhere.ini", false, ""},
    };
    for (const auto &c : cases) {
        int hash = -1;
        EXPECT_EQ(c.loads ? "loaded" : c.problem, loadInChild(c.name, hash)) << c.name;
        EXPECT_EQ(c.loads ? 8 : 0, hash) << c.name;
    }
}

TEST_F(ConfigTest, NoFileGivesTheStartupDefaults) {
    ChessApp app;
    // A missing file makes the call return false and leaves a usable set of settings, checked
    // below.
    EXPECT_FALSE(app.readConfiguration());
    EXPECT_EQ(app.Hash, 32);
    EXPECT_EQ(app.BookFile, "vantrelbook-20.bin");
    EXPECT_EQ(app.StrengthELO, 2700);
    EXPECT_EQ(app.MaxThreads, 1);
    EXPECT_EQ(app.MinSplitDepth, 4);
    EXPECT_EQ(app.BookSelectivity, 100);
    EXPECT_EQ(app.UseInputThread, 1);
    EXPECT_EQ(app.UseNullMovePruning, 1);
    EXPECT_EQ(app.UseLMR, 1);
    EXPECT_EQ(app.LogLevel, 0);
    EXPECT_EQ(app.PersonalityFile, "");
    EXPECT_FALSE(app.personalityOn);
}

// A key the file leaves out keeps the value it has without a file: a file of
// one log line once gave a 1 MB table and another book file name.
TEST_F(ConfigTest, KeysAFileLeavesOutKeepTheirValuesWithoutAFile) {
    ChessApp noFile;
    EXPECT_FALSE(noFile.readConfiguration());
    for (const char *text : {"", "LogLevel=127\n", "; only a comment\nhash=64\n"}) {
        writeFile("vantrel.ini", text);
        ChessApp app;
        EXPECT_TRUE(app.readConfiguration());
        EXPECT_EQ(app.Hash, 32) << text;
        EXPECT_EQ(app.BookFile, "vantrelbook-20.bin") << text;
        for (const ChessSettingDeclaration &setting : allSettings()) {
            // Every key but the one the file holds ("hash" is not "Hash").
            if (!setting.iniKey || strstr(text, (std::string(setting.iniKey) + "=").c_str())) continue;
            if (setting.number) {
                EXPECT_EQ(app.*setting.number, noFile.*setting.number) << setting.iniKey << " " << text;
            }
            if (setting.text) {
                EXPECT_EQ(app.*setting.text, noFile.*setting.text) << setting.iniKey << " " << text;
            }
        }
        EXPECT_EQ(app.personalityOn, noFile.personalityOn);
        EXPECT_EQ(app.LogLevel, text[0] == 'L' ? 127 : 0);
    }
}

TEST_F(ConfigTest, ExampleFileIsApplied) {
    // The numbers lie inside their allowed ranges, so they must arrive unchanged; ValuesAreClamped
    // covers the limits. The switches for input thread, LMR and null moves are set to 0 because
    // they are 1 by default.
    writeFile("vantrel.ini",
              "; engine settings\nHash=128\nBook=1\nBookFile=vantrelbook-20.bin\nMaxThreads=4\nLogLevel=127\n"
              "LogFormat=1\nUsePersonality=1\nPersonalityFile=aggressive.ini\nUseStrength=1\nStrengthELO=1850\n"
              "DrawScore=-25\nUseInputThread=0\nUseLMR=0\nUseNullMovePruning=0\nLogPID=1\n");
    ChessApp app;
    EXPECT_TRUE(app.readConfiguration());
    EXPECT_EQ(app.Hash, 128);
    EXPECT_EQ(app.Book, 1);
    EXPECT_EQ(app.BookFile, "vantrelbook-20.bin");
    EXPECT_EQ(app.MaxThreads, 4);
    EXPECT_EQ(app.LogLevel, 127);
    EXPECT_EQ(app.LogFormat, 1);
    EXPECT_EQ(app.LogPID, 1);
    EXPECT_EQ(app.PersonalityFile, "aggressive.ini");
    EXPECT_TRUE(app.personalityOn);
    EXPECT_EQ(app.UseStrength, 1);
    EXPECT_EQ(app.StrengthELO, 1850);  // a configured strength takes effect
    EXPECT_EQ(app.DrawScore, -25);
    EXPECT_EQ(app.UseInputThread, 0);
    EXPECT_EQ(app.UseLMR, 0);
    EXPECT_EQ(app.UseNullMovePruning, 0);
}

TEST_F(ConfigTest, ValuesAreClamped) {
    struct Case {
        const char *line;
        int ChessApp::*field;
        int expected;
    } cases[] = {
        {"Hash=100000", &ChessApp::Hash, 16384}, {"Hash=16384", &ChessApp::Hash, 16384},
        {"Hash=-5", &ChessApp::Hash, 1},         {"Hash=abc", &ChessApp::Hash, 1},
        // Beyond the int range: the nearest int, then the clamp (not the number's low bits).
        {"Hash=99999999999", &ChessApp::Hash, 16384}, {"Hash=4294967297", &ChessApp::Hash, 16384},
        {"MaxThreads=-99999999999", &ChessApp::MaxThreads, 1},
        {"MaxThreads=0", &ChessApp::MaxThreads, 1}, {"MaxThreads=65", &ChessApp::MaxThreads, 64},
        {"MaxThreads=64", &ChessApp::MaxThreads, 64}, {"BookSelectivity=250", &ChessApp::BookSelectivity, 100},
        {"BookSelectivity=0", &ChessApp::BookSelectivity, 1}, {"BookSelectivity=37", &ChessApp::BookSelectivity, 37},
        {"MinSplitDepth=0", &ChessApp::MinSplitDepth, 1}, {"MinSplitDepth=9", &ChessApp::MinSplitDepth, 9},
        // Kept where the protocols' scaling to quarter plies cannot overflow.
        {"MinSplitDepth=536870912", &ChessApp::MinSplitDepth, 128}, {"MinSplitDepth=129", &ChessApp::MinSplitDepth, 128},
        {"MinSplitDepth=128", &ChessApp::MinSplitDepth, 128},
        // Defaults of UCI options: kept inside the ranges the options announce.
        {"StrengthELO=500", &ChessApp::StrengthELO, 1000}, {"StrengthELO=9999", &ChessApp::StrengthELO, 2700},
        {"StrengthELO=1000", &ChessApp::StrengthELO, 1000}, {"DrawScore=500", &ChessApp::DrawScore, 100},
        {"DrawScore=-101", &ChessApp::DrawScore, -100}, {"DrawScore=-100", &ChessApp::DrawScore, -100},
    };
    for (const Case &c : cases) {
        writeFile("vantrel.ini", std::string(c.line) + "\n");
        ChessApp app;
        EXPECT_TRUE(app.readConfiguration());
        EXPECT_EQ(app.*c.field, c.expected) << c.line;
    }
}

TEST_F(ConfigTest, PersonalityIsOnOnlyForTheValueOne) {
    // 2 is in the list because a plain test for non-zero would switch the personality on for it.
    for (int value : {0, 1, 2}) {
        writeFile("vantrel.ini", "UsePersonality=" + std::to_string(value) + "\n");
        ChessApp app;
        app.readConfiguration();
        EXPECT_EQ(app.personalityOn, value == 1) << value;
    }
}

TEST(SettingsFilePlacesTest, WorkingDirectoryThenUserThenSystem) {
    struct Case {
        const char *xdg, *home, *system;
        std::vector<std::string> expected;
    } cases[] = {
        {"/xdg", "/home/u", nullptr, {"vantrel.ini", "/xdg/vantrel/vantrel.ini", "/etc/vantrel.ini"}},
        {nullptr, "/home/u", nullptr, {"vantrel.ini", "/home/u/.config/vantrel/vantrel.ini", "/etc/vantrel.ini"}},
        // An empty or relative XDG_CONFIG_HOME is not a place: ~/.config stands in.
        {"", "/home/u", nullptr, {"vantrel.ini", "/home/u/.config/vantrel/vantrel.ini", "/etc/vantrel.ini"}},
        {"cfg", "/home/u", nullptr, {"vantrel.ini", "/home/u/.config/vantrel/vantrel.ini", "/etc/vantrel.ini"}},
        // Without either there is no per-user place.
        {nullptr, nullptr, nullptr, {"vantrel.ini", "/etc/vantrel.ini"}},
        {nullptr, "", "", {"vantrel.ini", "/etc/vantrel.ini"}},
        {"/xdg", nullptr, "/opt/site.ini", {"vantrel.ini", "/xdg/vantrel/vantrel.ini", "/opt/site.ini"}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(settingsFilePlaces(c.xdg, c.home, c.system), c.expected)
            << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "(unset)");
    }
}

// The three places of the search order as files in the scratch directory:
// "vantrel.ini" there, XDG_CONFIG_HOME pointing below it, and the system-wide
// file named by VANTREL_SYSTEM_CONFIG.
class SettingsSearchTest : public ScratchDirectoryTest {
protected:
    void SetUp() override {
        ScratchDirectoryTest::SetUp();
        for (const char *name : {"XDG_CONFIG_HOME", "VANTREL_SYSTEM_CONFIG"}) {
            const char *value = getenv(name);
            saved.emplace_back(name, value ? value : "");
        }
        userFile = dir + "/xdg/vantrel/vantrel.ini";
        systemFile = dir + "/etc/vantrel.ini";
        setenv("XDG_CONFIG_HOME", (dir + "/xdg").c_str(), 1);
        setenv("VANTREL_SYSTEM_CONFIG", systemFile.c_str(), 1);
        mkdir("xdg", 0755);
        mkdir("xdg/vantrel", 0755);
        mkdir("etc", 0755);
    }
    void TearDown() override {
        for (const auto &variable : saved) setenv(variable.first.c_str(), variable.second.c_str(), 1);
        ScratchDirectoryTest::TearDown();
    }

    std::vector<std::pair<std::string, std::string>> saved;
    std::string userFile, systemFile;
};

TEST_F(SettingsSearchTest, FirstFileFoundIsTheOnlyOneRead) {
    struct Case {
        bool here, user, system;
        int hash;
        const char *read;  // "here", "user", "system" or "" for none
    } cases[] = {
        {true, true, true, 11, "here"},  {false, true, true, 22, "user"}, {false, false, true, 33, "system"},
        {true, false, true, 11, "here"}, {false, false, false, 32, ""},
    };
    for (const Case &c : cases) {
        remove("vantrel.ini");
        remove(userFile.c_str());
        remove(systemFile.c_str());
        if (c.here) writeFile("vantrel.ini", "Hash=11\n");
        if (c.user) writeFile(userFile.c_str(), "Hash=22\nMaxThreads=2\n");
        if (c.system) writeFile(systemFile.c_str(), "Hash=33\nMaxThreads=3\n");
        ChessApp app;
        const std::string which = c.read;
        EXPECT_EQ(app.readConfiguration(), !which.empty());
        EXPECT_EQ(app.Hash, c.hash) << which;
        EXPECT_EQ(app.settingsFile, which == "here"     ? "vantrel.ini"
                                    : which == "user"   ? userFile
                                    : which == "system" ? systemFile
                                                        : "");
        // Nothing is taken over from a file further down the order.
        EXPECT_EQ(app.MaxThreads, which == "user" ? 2 : which == "system" ? 3 : 1) << which;
    }
}

}  // namespace
