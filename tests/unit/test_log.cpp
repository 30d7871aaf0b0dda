// The log: levels and counters, text and HTML form, file names and summary.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "log/logfile.h"
#include "log/logplace.h"
#include "test_support.h"

namespace {

// Writes logs into a scratch directory and reads them back, then checks the two free functions
// that choose the log's folder and name. A typical test runs through configure, which sets levels,
// format and switches, then open, write and close. Files are read back only after close, because
// close adds the summary. splitLines then gives fixed positions to check: the messages, then the
// counters. The fixture's helpers and the test bodies share one log object and set its fields
// directly.
std::vector<std::string> splitLines(const std::string &text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Each test works in a fresh directory with a log configured as start-up does.
class LogTest : public ScratchDirectoryTest {
protected:
    void TearDown() override {
        log.close();
        ScratchDirectoryTest::TearDown();
    }
    // The configuration step of start-up for a LogLevel mask and a LogFormat.
    void configure(int mask, bool text, bool pid = false) {
        // Order matters: resetLevels leaves exactly the six standard levels, so the level added
        // next lands at index 6, which is LOG_GUI. Without the reset, a second configure in one
        // test, as in the loops over both formats, would add GUI again at a higher index.
        log.resetLevels();
        EXPECT_EQ(log.addLevel("GUI", "gui"), LOG_GUI);
        log.textFormat = text ? 1 : 0;
        log.enabled = mask != 0;
        log.withPid = pid ? 1 : 0;
        // Bit i of the mask switches level i, so 127 turns on all seven, 1 only INFO and 1 <<
        // LOG_GUI = 64 only GUI. The fixed bound 6 relies on the GUI level added above.
        for (int i = 0; i <= 6; i++) log.levels[i].enabled = (mask >> i) & 1;
    }
    static bool exists(const char *name) { return access(name, F_OK) == 0; }

    LogFile log;
};

TEST_F(LogTest, DefaultsBeforeConfiguration) {
    EXPECT_TRUE(log.levels.empty());
    EXPECT_EQ(log.styleSheet, "html/style.css");
    EXPECT_EQ(log.script, "html/logchess.js");
    EXPECT_EQ(log.file, nullptr);
    EXPECT_EQ(log.textFormat, 0);
    EXPECT_EQ(log.enabled, 1);
    EXPECT_EQ(log.withPid, 0);
    log.write(LOG_INFO, "dropped");  // no levels, no file: nothing happens
    log.close();
}

TEST_F(LogTest, ResetLevelsCreatesTheStandardLevels) {
    // A level added beforehand shows that the reset replaces the list instead of appending to it:
    // a leftover OLD would make the size 7 and shift the names.
    log.addLevel("OLD", "old");
    log.resetLevels();
    const char *names[] = {"INFO", "DEBUG", "TRACE", "WARNING", "ERROR", "CRITICAL"};
    const char *classes[] = {"info", "debug", "trace", "warning", "error", "critical"};
    ASSERT_EQ(log.levels.size(), 6u);
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(log.levels[i].name, names[i]);
        EXPECT_EQ(log.levels[i].cssClass, classes[i]);
        EXPECT_EQ(log.levels[i].enabled, 1);
        EXPECT_EQ(log.levels[i].count, 0u);
    }
    EXPECT_EQ(log.addLevel("GUI", "gui"), 6);
}

TEST_F(LogTest, LevelZeroMaskCreatesNoFile) {
    for (bool text : {true, false}) {
        configure(0, text);
        // Opening a switched-off log reports success although no file is created, so 1 does not
        // prove that a file exists.
        EXPECT_EQ(log.open("logfile"), 1);
        log.write(LOG_INFO, "nothing");
        log.close();
        EXPECT_FALSE(exists("logfile.txt"));
        EXPECT_FALSE(exists("logfile.html"));
        EXPECT_EQ(log.levels[LOG_INFO].count, 0u);
    }
}

TEST_F(LogTest, TextLinesAndSummary) {
    configure(127, true);
    ASSERT_EQ(log.open("logfile"), 1);
    EXPECT_EQ(log.fileName, "logfile.txt");
    log.write(LOG_INFO, "using protocol %s", "UCI");
    log.write(LOG_GUI, "<< %s", "go <depth> & \"x\"");
    log.write(LOG_WARNING, "value %d", 42);
    // The seven levels have indexes 0 to 6, so 7 is one past the end and -1 lies before the start.
    // Both messages must be dropped; a line from either would break the count below.
    log.write(7, "beyond the levels");
    log.write(-1, "negative level");
    log.close();
    EXPECT_EQ(log.file, nullptr);

    std::vector<std::string> lines = splitLines(readFile("logfile.txt"));
    // Three messages, one blank separator and seven counters make 11 lines. It is an ASSERT
    // because the indexes used below go up to 4 + 6 = 10.
    ASSERT_EQ(lines.size(), 3u + 1u + 7u);
    std::regex stamp("^\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3} ");
    for (int i = 0; i < 3; i++) EXPECT_TRUE(std::regex_search(lines[i], stamp)) << lines[i];
    // The stamp takes 23 characters and a space follows, so the rest starts at 24. The level name
    // is padded to 10 characters plus a space: INFO gets 7 spaces, WARNING 4.
    EXPECT_EQ(lines[0].substr(24), "INFO       using protocol UCI");
    EXPECT_EQ(lines[1].substr(24), "GUI        << go <depth> & \"x\"");  // text is never escaped
    EXPECT_EQ(lines[2].substr(24), "WARNING    value 42");
    EXPECT_EQ(lines[3], "");
    const char *summary[] = {"INFO = 1",  "DEBUG = 0",    "TRACE = 0", "WARNING = 1",
                             "ERROR = 0", "CRITICAL = 0", "GUI = 1"};
    for (int i = 0; i < 7; i++) EXPECT_EQ(lines[4 + i], summary[i]);
}

TEST_F(LogTest, MaskSelectsTheLevels) {
    configure(1 << LOG_GUI, true);  // front-end traffic only
    ASSERT_EQ(log.open("logfile"), 1);
    log.write(LOG_INFO, "hidden");
    log.write(LOG_GUI, ">> %s", "uciok");
    log.write(LOG_ERROR, "hidden too");
    log.write(LOG_GUI, "<< %s", "isready");
    EXPECT_EQ(log.levels[LOG_INFO].count, 0u);
    EXPECT_EQ(log.levels[LOG_ERROR].count, 0u);
    EXPECT_EQ(log.levels[LOG_GUI].count, 2u);
    log.close();
    std::vector<std::string> lines = splitLines(readFile("logfile.txt"));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(24), "GUI        >> uciok");
    EXPECT_EQ(lines[1].substr(24), "GUI        << isready");
    EXPECT_EQ(lines[2], "");
}

TEST_F(LogTest, HtmlHeaderRowsEscapingAndSummary) {
    // Beside an html/ folder, as in the source tree.
    mkdir("html", 0755);
    writeFile("html/style.css", "body {}\n");
    writeFile("html/logchess.js", "function showLevel() {}\n");
    configure(127, false);
    ASSERT_EQ(log.open("logfile"), 1);
    EXPECT_EQ(log.fileName, "logfile.html");
    // This message holds <, & and double quotes, which the row pattern below expects escaped; the
    // ERROR message has single quotes, which stay as they are.
    log.write(LOG_GUI, "<< %s", "setoption name A&B value \"x\"");
    log.write(LOG_ERROR, "unknown protocol '%s'", "isready");
    log.close();

    std::string html = readFile("logfile.html");
    const std::string header =
        "<!DOCTYPE HTML>\n<html>\n<head>\n<title>logfile.html</title>\n"
        "<link href=\"html/style.css\" media=\"screen\" rel=\"stylesheet\" type=\"text/css\" />\n"
        "<script type=\"text/javascript\" src=\"html/logchess.js\"></script>\n"
        "</head>\n<body>\n<table id=\"tablelog\">\n";
    ASSERT_EQ(html.compare(0, header.size(), header), 0) << html;

    std::vector<std::string> lines = splitLines(html.substr(header.size()));
    // Two message rows, the end of one table and the start of the next, seven counter rows and
    // three closing tags give 14 lines. Level i therefore sits on lines[4 + i]: INFO on 4, ERROR
    // (4) on 8, GUI (6) on 10.
    ASSERT_EQ(lines.size(), 2u + 2u + 7u + 3u);
    std::regex row(
        "^<tr class=\"gui\"><th>\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3}</th><td>GUI</td>"
        "<td>&lt;&lt; setoption name A&amp;B value &quot;x&quot;</td></tr>$");
    EXPECT_TRUE(std::regex_match(lines[0], row)) << lines[0];
    EXPECT_NE(lines[1].find("<tr class=\"error\">"), std::string::npos);
    EXPECT_NE(lines[1].find("<td>ERROR</td><td>unknown protocol 'isready'</td></tr>"), std::string::npos);
    EXPECT_EQ(lines[2], "</table>");
    EXPECT_EQ(lines[3], "<table id=\"logcount\">");
    // Each counter links to showLevel with the id of the message table and the level's CSS class,
    // so the id, the classes on the rows and the script have to agree.
    EXPECT_EQ(lines[4],
              "<tr><th><a href=\"#\" onclick=\"return showLevel('tablelog', 'info')\">INFO</a></th><td>0</td></tr>");
    EXPECT_EQ(lines[8],
              "<tr><th><a href=\"#\" onclick=\"return showLevel('tablelog', 'error')\">ERROR</a></th><td>1</td></tr>");
    EXPECT_EQ(lines[10],
              "<tr><th><a href=\"#\" onclick=\"return showLevel('tablelog', 'gui')\">GUI</a></th><td>1</td></tr>");
    EXPECT_EQ(lines[11], "</table>");
    EXPECT_EQ(lines[12], "</body>");
    EXPECT_EQ(lines[13], "</html>");
}

// Reads a file of the source tree byte for byte. One that cannot be opened gives an empty string
// and no error, so the caller has to check the content.
std::string sourceFile(const char *name) {
    std::ifstream in(std::string(VANTREL_SOURCE_DIR) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Without the html/ folder beside it the page carries the style sheet and the
// script itself, each one it cannot link to.
TEST_F(LogTest, HtmlLogCarriesTheStyleAndScriptItCannotLinkTo) {
    const std::string link = "<link href=\"html/style.css\" media=\"screen\" rel=\"stylesheet\" type=\"text/css\" />\n";
    const std::string linkedScript = "<script type=\"text/javascript\" src=\"html/logchess.js\"></script>\n";
    const std::string style = "<style media=\"screen\" type=\"text/css\">\n" + sourceFile("html/style.css") + "</style>\n";
    const std::string script = "<script type=\"text/javascript\">\n" + sourceFile("html/logchess.js") + "</script>\n";
    ASSERT_NE(style.find("#tablelog tr.hidden"), std::string::npos);
    ASSERT_NE(script.find("function showLevel(tableId, className)"), std::string::npos);
    struct Case {
        const char *present;  // files of html/ beside the log
        std::string head;
    } cases[] = {
        {"", style + script},
        {"style.css", link + script},
        {"logchess.js", style + linkedScript},
        {"style.css logchess.js", link + linkedScript},
    };
    for (const Case &c : cases) {
        // Every case starts from empty folders; files left by the case before would turn embedded
        // parts into links.
        ASSERT_EQ(system("rm -rf html logs"), 0);
        mkdir("html", 0755);
        // The log in a folder of its own: its links are looked up from there.
        mkdir("logs", 0755);
        mkdir("logs/html", 0755);
        // strstr looks for each name in the space-separated list, so an empty list creates neither
        // file. The content is just x, as the expected link does not depend on it.
        for (const char *name : {"style.css", "logchess.js"})
            if (strstr(c.present, name)) writeFile((std::string("logs/html/") + name).c_str(), "x");
        // A copy beside the working directory is not beside the log.
        writeFile("html/style.css", "x");
        writeFile("html/logchess.js", "x");
        configure(127, false);
        ASSERT_EQ(log.open("logs/logfile"), 1);
        log.close();
        const std::string expected =
            "<!DOCTYPE HTML>\n<html>\n<head>\n<title>logs/logfile.html</title>\n" + c.head + "</head>\n<body>\n";
        const std::string html = readFile("logs/logfile.html");
        EXPECT_EQ(html.substr(0, expected.size()), expected) << "html/ holds: " << c.present;
    }
}

// Bytes that could drive a terminal or break the page, in both formats: the
// message as the log shows it, after the level column (text) or in its cell (HTML).
TEST_F(LogTest, ControlCharactersAndInvalidUtf8BecomeVisibleEscapes) {
    // Each bad byte becomes four visible characters: a backslash, x and two lower-case hex digits.
    // Only the first case differs between the formats, since it alone has < and >. The C1 literal
    // is split before 2J because a hex escape would otherwise take the 2 as a further digit.
    struct Case {
        const char *message, *text, *html;
    } cases[] = {
        {"<i>\xff\xfe\x01\x1b[31m", "<i>\\xff\\xfe\\x01\\x1b[31m", "&lt;i&gt;\\xff\\xfe\\x01\\x1b[31m"},
        {"tab\there\rcr\x7f", "tab\\x09here\\x0dcr\\x7f", "tab\\x09here\\x0dcr\\x7f"},
        // Valid UTF-8 stays as written: é, €, U+10348, U+00A0.
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x90\x8d\x88 \xc2\xa0", "caf\xc3\xa9 \xe2\x82\xac \xf0\x90\x8d\x88 \xc2\xa0",
         "caf\xc3\xa9 \xe2\x82\xac \xf0\x90\x8d\x88 \xc2\xa0"},
        // C1 control U+009B (a terminal's CSI), an overlong "/", a surrogate, beyond U+10FFFF,
        // a lone continuation byte and a sequence cut by the end of the message.
        {"\xc2\x9b" "2J", "\\xc2\\x9b2J", "\\xc2\\x9b2J"},
        {"\xc0\xaf \xed\xa0\x80 \xf4\x90\x80\x80", "\\xc0\\xaf \\xed\\xa0\\x80 \\xf4\\x90\\x80\\x80",
         "\\xc0\\xaf \\xed\\xa0\\x80 \\xf4\\x90\\x80\\x80"},
        {"\x80 end \xe2\x82", "\\x80 end \\xe2\\x82", "\\x80 end \\xe2\\x82"},
    };
    for (bool text : {true, false}) {
        configure(127, text);
        ASSERT_EQ(log.open("logfile"), 1);
        for (const Case &c : cases) log.write(LOG_GUI, "%s", c.message);
        log.close();
        std::vector<std::string> lines = splitLines(readFile(text ? "logfile.txt" : "logfile.html"));
        if (!text) {
            // The page's header ends with the opening of the message table.
            auto table = std::find(lines.begin(), lines.end(), "<table id=\"tablelog\">");
            ASSERT_NE(table, lines.end());
            // Dropping the header puts message i on lines[i] in both formats, so one loop serves
            // both.
            lines.erase(lines.begin(), table + 1);
        }
        ASSERT_GE(lines.size(), sizeof cases / sizeof cases[0]);
        for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
            std::string expected = text ? std::string("GUI        ") + cases[i].text
                                        : std::string("<td>GUI</td><td>") + cases[i].html + "</td></tr>";
            const std::string &line = lines[i];
            // Only the tail is compared, as the stamp before it changes from run to run. std::min
            // keeps the unsigned subtraction from wrapping: a 5-character line against an expected
            // 20 starts at 0 and simply fails to match.
            EXPECT_EQ(line.substr(line.size() - std::min(line.size(), expected.size())), expected)
                << (text ? "text" : "html") << " case " << i;
        }
    }
}

TEST_F(LogTest, ProcessIdGoesIntoTheName) {
    configure(1, true, true);
    ASSERT_EQ(log.open("logfile"), 1);
    std::string expected = "logfile_" + std::to_string((long)getpid()) + ".txt";
    EXPECT_EQ(log.fileName, expected);
    log.close();
    EXPECT_TRUE(exists(expected.c_str()));
    EXPECT_FALSE(exists("logfile.txt"));
}

TEST_F(LogTest, OpenTruncatesAnOldLog) {
    {
        std::ofstream old("logfile.txt");
        old << "old content\n";
    }
    configure(1, true);
    ASSERT_EQ(log.open("logfile"), 1);
    log.close();
    EXPECT_EQ(readFile("logfile.txt").find("old content"), std::string::npos);
}

TEST_F(LogTest, UncreatableFileFailsAndDropsMessages) {
    configure(127, true);
    // A file that cannot be created makes open answer 0. The INFO level is on, so the count of 0
    // below shows that messages without a file are not counted.
    EXPECT_EQ(log.open("no/such/dir/logfile"), 0);
    log.write(LOG_INFO, "dropped");
    EXPECT_EQ(log.levels[LOG_INFO].count, 0u);
    log.close();  // nothing open: does nothing
}

TEST_F(LogTest, LongMessageIsCut) {
    configure(1, true);
    ASSERT_EQ(log.open("logfile"), 1);
    std::string longText(6000, 'a');
    log.write(LOG_INFO, "%s", longText.c_str());
    log.close();
    std::vector<std::string> lines = splitLines(readFile("logfile.txt"));
    ASSERT_FALSE(lines.empty());
    // Of the 6000 characters 4095 remain, and the prefix comes on top: stamp 23, space, level
    // column 10, space. The whole line has 4130 characters.
    EXPECT_EQ(lines[0].size(), 23u + 1u + 10u + 1u + 4095u);
}

TEST_F(LogTest, SecondCloseDoesNothing) {
    configure(1, true);
    ASSERT_EQ(log.open("logfile"), 1);
    log.write(LOG_INFO, "End.");
    log.close();
    // The summary is already in the file here, so a second close that did any work would show up
    // as repeated counters.
    std::string first = readFile("logfile.txt");
    log.close();
    EXPECT_EQ(readFile("logfile.txt"), first);
}

TEST_F(LogTest, ConcurrentWritersKeepLinesWholeAndCountEveryMessage) {
    configure(127, true);
    ASSERT_EQ(log.open("logfile"), 1);
    // 4000 messages in all. The writers share one log without any locking of their own, so whole
    // lines and exact counts depend on LogFile alone.
    const int threads = 8, perThread = 500;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; t++)
        writers.emplace_back([this, t] {
            for (int i = 0; i < perThread; i++) log.write(LOG_GUI, "writer %d message %d end", t, i);
        });
    for (std::thread &w : writers) w.join();
    EXPECT_EQ(log.levels[LOG_GUI].count, (uint64_t)threads * perThread);
    log.close();

    std::vector<std::string> lines = splitLines(readFile("logfile.txt"));
    ASSERT_EQ(lines.size(), (size_t)threads * perThread + 1 + 7);
    // 23 characters stand for the stamp, and one digit is enough for the writer as t runs from 0
    // to 7. A torn or mixed line fails the match from ^ to $.
    std::regex whole("^.{23} GUI        writer \\d message \\d+ end$");
    for (int i = 0; i < threads * perThread; i++) ASSERT_TRUE(std::regex_match(lines[i], whole)) << lines[i];
    EXPECT_EQ(lines.back(), "GUI = " + std::to_string(threads * perThread));
}

}  // namespace

// The working folder keeps the log unless it cannot be written or is a
// system folder; the state folder then comes from XDG_STATE_HOME when that is
// absolute, else from HOME.
TEST(LogPlaceTest, DefaultFolderFollowsTheWorkingFolderAndTheEnvironment) {
    // mkdtemp overwrites the six X in place, so the template must be a writable array and not a
    // pointer to a literal. The folder it creates is new and empty.
    char stateTemplate[] = "/tmp/vantrel-logstate-XXXXXX";
    ASSERT_NE(mkdtemp(stateTemplate), nullptr);
    const std::string state = stateTemplate;
    // An empty expected string means that the log stays in the working folder, also when no state
    // folder can be had. /usrlocal beside /usr/games shows that system folders are matched by
    // whole path parts, not by first letters.
    const struct {
        const char *working;
        bool writable;
        const char *xdg, *home;
        std::string expected;
    } cases[] = {
        {"/home/ann/games", true, state.c_str(), "/home/ann", ""},
        {"/usrlocal", true, state.c_str(), nullptr, ""},
        {"/usr/games", true, state.c_str(), nullptr, state + "/vantrel/"},
        {"/usr", true, state.c_str(), nullptr, state + "/vantrel/"},
        {"/", true, state.c_str(), nullptr, state + "/vantrel/"},
        {"/home/bob", false, state.c_str(), nullptr, state + "/vantrel/"},
        {"/home/bob", false, "relative", state.c_str(), state + "/.local/state/vantrel/"},
        {"/home/bob", false, "", state.c_str(), state + "/.local/state/vantrel/"},
        {"/home/bob", false, nullptr, nullptr, ""},
        {"/home/bob", false, "/proc/no-folder-here", nullptr, ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.expected, defaultLogFolder(c.working, c.writable, c.xdg, c.home)) << c.working << " " << c.xdg;
        // A returned folder must exist. It lies under the new temporary folder, so only the call
        // can have created it; later rows with the same path show that finding it there is fine
        // too.
        if (!c.expected.empty()) {
            struct stat status;
            EXPECT_EQ(0, stat(c.expected.c_str(), &status)) << c.expected;
        }
    }
    EXPECT_EQ(0, system(("rm -rf " + state).c_str()));
}

// A dot starts an extension only inside the file's own name and not as its first character, so
// games.d/my and .log both get the id at the end.
TEST(LogPlaceTest, ProcessIdGoesBeforeTheExtension) {
    const std::pair<const char *, const char *> cases[] = {
        {"my.log", "my_77.log"},         {"my", "my_77"},   {"games/my.log", "games/my_77.log"},
        {"games.d/my", "games.d/my_77"}, {".log", ".log_77"}, {"a/.hidden", "a/.hidden_77"},
    };
    for (const auto &c : cases) EXPECT_EQ(c.second, nameWithProcessId(c.first, 77)) << c.first;
}
