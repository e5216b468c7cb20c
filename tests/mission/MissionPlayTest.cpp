// The sample missions played headless on the scenario runner's fixed clock: one script wins each, another
// loses it; the events, the result and the end page come in the expected order, and a second run repeats
// the first bit for bit. Each run is a process of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Outcome holds one runner process's exit status and the trace and digest lines kept from its
// standard output.
struct Outcome {
    // Stays -1 when popen fails, so the status assertions fail instead of comparing two empty
    // traces as equal.
    int status = -1;
    std::vector<std::string> trace, digests;
};

std::string ScriptPath(const std::string& script) {
    return std::string(CORVANE_SOURCE_DIR) + "/tests/rig/scripts/" + script;
}

// The runner's trace of a scenario played by a script (a path).
Outcome Play(const std::string& scenario, const std::string& script, int frames) {
    // Standard error is thrown away and only standard output is parsed; the test later requires
    // exactly two digest lines from each run.
    const std::string command = std::string(CORVANE_BINARY_DIR) + "/tests/rig/scenario_runner --scenario " +
                                scenario + " --frames " + std::to_string(frames) +
                                " --digest-at 600 --script " + script + " 2>/dev/null";
    Outcome run;
    FILE* out = popen(command.c_str(), "r");
    if (!out)
        return run;
    std::string text;
    char buffer[4096];
    // Reads in 4096-byte chunks until fread returns 0, at the end of the output or on a read
    // error.
    while (size_t n = fread(buffer, 1, sizeof(buffer), out))
        text.append(buffer, n);
    // pclose gives the shell's wait status, which is 0 only when the runner exited normally with
    // code 0.
    run.status = pclose(out);
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // The mission's own lines (events, result, end page); the input and the fight are traced too.
        if (line.rfind("trace ", 0) == 0) {
            // Drops "trace " and the field after it. For "trace 120 event 0Init", find(' ', 6) is
            // 9, so the event is "event 0Init". With no second space, npos + 1 wraps to 0, the
            // whole line matches no kind, and it is skipped.
            const std::string event = line.substr(line.find(' ', 6) + 1);
            // Only these four prefixes are kept. "end page" has no trailing space, so "end page,
            // result 1" still matches.
            for (const char* kind : {"event ", "mission ", "end page", "campaign "})
                if (event.rfind(kind, 0) == 0)
                    run.trace.push_back(event);
        } else if (line.rfind("digest ", 0) == 0)
            run.digests.push_back(line);
    }
    return run;
}

struct Case {
    const char* scenario;
    std::string script;
    int frames;
    std::vector<std::string> trace;
};

// Lets gtest name a failing Case by its script instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.script;
}

class MissionPlay : public ::testing::TestWithParam<Case> {};

TEST_P(MissionPlay, EndsAsScriptedTheSameEveryTime) {
    const Case& c = GetParam();
    const Outcome first = Play(c.scenario, ScriptPath(c.script), c.frames);
    // Stops before the trace checks if the runner failed to start or exited nonzero.
    ASSERT_EQ(first.status, 0) << c.script;
    EXPECT_EQ(first.trace, c.trace) << c.script;
    // Requiring two digests gives the repeat-run comparison below something real to compare.
    ASSERT_EQ(first.digests.size(), 2u);
    // A second, separate process. Its trace and digests must equal the first run's, which is the
    // determinism check.
    const Outcome second = Play(c.scenario, ScriptPath(c.script), c.frames);
    EXPECT_EQ(second.trace, first.trace);
    EXPECT_EQ(second.digests, first.digests);
}

INSTANTIATE_TEST_SUITE_P(
    SampleMissions, MissionPlay,
    ::testing::Values(
        Case{"mission-two-bandits",
             "mission-two-bandits-win.script",
             8500,
             {"event 0Init", "event 1Success", "mission succeeded", "event 3End", "end page, result 1"}},
        Case{"mission-two-bandits",
             "mission-dive-fail.script",
             2000,
             {"event 0Init", "event 2Failure", "mission failed", "event 3End", "end page, result 2"}},
        Case{"mission-gunnery",
             "mission-gunnery-win.script",
             5400,
             {"event 0Init", "event 1Success", "mission succeeded", "event 3End", "end page, result 1"}},
        Case{"mission-gunnery",
             "mission-dive-fail.script",
             2000,
             {"event 0Init", "event 2Failure", "mission failed", "event 3End", "end page, result 2"}},
        Case{"mission-intercept",
             "mission-intercept-win.script",
             10700,
             {"event 0Init", "event 1Success", "mission succeeded", "event 3End", "end page, result 1"}},
        Case{"mission-intercept",
             "mission-dive-fail.script",
             2000,
             {"event 0Init", "event 2Failure", "mission failed", "event 3End", "end page, result 2"}},
        Case{"mission-convoy",
             "mission-convoy-win.script",
             18800,
             {"event 0Init", "event 1Success", "mission succeeded", "event 3End", "end page, result 1"}},
        Case{"mission-convoy",
             "mission-convoy-away-fail.script",
             19600,
             {"event 0Init", "event 2Failure", "mission failed", "event 3End", "end page, result 2"}},
        Case{"mission-convoy",
             "mission-dive-fail.script",
             2000,
             {"event 0Init", "event 2Failure", "mission failed", "event 3End", "end page, result 2"}},
        Case{"mission-carrier-defence",
             "mission-carrier-defence-win.script",
             6100,
             {"event 0Init", "event 1Success", "mission succeeded", "event 3End", "end page, result 1"}},
        Case{"mission-carrier-defence",
             "mission-dive-fail.script",
             2000,
             {"event 0Init", "event 2Failure", "mission failed", "event 3End", "end page, result 2"}},
        Case{"mission-take-off-and-landing",
             "mission-take-off-and-landing-win.script",
             19500,
             {"event 0Init", "event 1Airborne", "event 2Success", "mission succeeded", "event 4End",
              "end page, result 1"}},
        Case{"mission-take-off-and-landing",
             "mission-take-off-fail.script",
             3700,
             {"event 0Init", "event 3Failure", "mission failed", "event 4End", "end page, result 2"}}),
    [](const ::testing::TestParamInfo<Case>& info) {
        // substr(8) strips the leading "mission-" from both names. For example,
        // "mission-two-bandits" and "mission-dive-fail.script" give
        // "two-bandits_dive-fail.script".
        std::string name = std::string(info.param.scenario).substr(8) + "_" + info.param.script.substr(8);
        // The scenario part has no '.', so the first '.' starts the script's extension. The
        // example becomes "two-bandits_dive-fail".
        name = name.substr(0, name.find('.'));
        // gtest names take only letters, digits and underscores, giving "two_bandits_dive_fail".
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

// The campaign as one run: each mission's own winning script, moved to the slot its mission starts in, with
// the stick, twist grip, lever and trigger let go just before each slot (a new game's devices start so).
TEST(CampaignPlay, EachMissionWonByItsOwnScriptTakesThePilotThroughTheCampaign) {
    // Frames given to each mission. The single-mission cases run these three scripts for 10700,
    // 18800 and 6100 frames, all under one slot.
    constexpr int Slot = 19000;
    const char* const wins[] = {"mission-intercept-win.script", "mission-convoy-win.script",
                                "mission-carrier-defence-win.script"};
    const std::string path = ::testing::TempDir() + "campaign-win.script";
    {
        // The block closes the stream before Play reads the file, so every line is flushed first.
        std::ofstream out(path);
        for (int k = 0; k < 3; ++k) {
            // From the second mission on, the releases are written at frame k * Slot - 1, that is
            // 18999 and 37999, one frame before that script's shifted frames begin.
            if (k > 0)
                for (const char* release : {"axis x 0", "axis y 0", "axis rudder 0", "throttle 0", "up 0"})
                    out << k * Slot - 1 << " joystick " << release << "\n";
            std::ifstream in(ScriptPath(wins[k]));
            // A missing script ends the test here.
            ASSERT_TRUE(in) << wins[k];
            std::string line;
            while (std::getline(in, line)) {
                std::istringstream fields(line);
                int frame = 0;
                // Skips blank lines, '#' comments and any line that does not start with a frame
                // number.
                if (line.empty() || line[0] == '#' || !(fields >> frame))
                    continue;
                std::string rest;
                // rest keeps its leading space, so "120 joystick up 1" at k = 1 is written as
                // "19120 joystick up 1".
                std::getline(fields, rest);
                out << frame + k * Slot << rest << "\n";
            }
        }
    }
    // The "campaign " lines are here because Play keeps that prefix. Each mission's events sit
    // between its "campaign mission" and "campaign progress" lines.
    const std::vector<std::string> expected = {
        "campaign mission Scripts\\Missions\\Campaign\\1Intercept.msn",
        "event 0Init",
        "event 1Success",
        "mission succeeded",
        "event 3End",
        "end page, result 1",
        "campaign progress 1",
        "campaign mission Scripts\\Missions\\Campaign\\2Convoy.msn",
        "event 0Init",
        "event 1Success",
        "mission succeeded",
        "event 3End",
        "end page, result 1",
        "campaign progress 2",
        "campaign mission Scripts\\Missions\\Campaign\\3CarrierDefence.msn",
        "event 0Init",
        "event 1Success",
        "mission succeeded",
        "event 3End",
        "end page, result 1",
        "campaign progress 3",
        "campaign complete"};
    // Plays 3 * 19000 = 57000 frames, one slot per mission.
    const Outcome first = Play("campaign", path, 3 * Slot);
    ASSERT_EQ(first.status, 0);
    EXPECT_EQ(first.trace, expected);
    const Outcome second = Play("campaign", path, 3 * Slot);
    EXPECT_EQ(second.trace, first.trace);
    EXPECT_EQ(second.digests, first.digests);
    std::remove(path.c_str());
}

} // namespace
