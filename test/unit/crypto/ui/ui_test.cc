// Prompt objects and methods: prompt texts, answer limits, the dialogue's
// results and error states, the PEM callback wrapper, and the console
// method on a pseudo-terminal (echo off and restored, SIGINT, no terminal).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "err_queue.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/ui.h"

namespace {

// Returns the data text of the newest queue entry. An empty queue and an entry without data both
// give an empty string, so a comparison with an expected text fails cleanly instead of building a
// std::string from null.
std::string last_data()
{
    const char *data = nullptr;
    int flags = 0;
    if (ERR_peek_last_error_all(nullptr, nullptr, nullptr, &data, &flags) == 0 || data == nullptr)
        return "";
    return data;
}

TEST(UiPrompt, ConstructedPromptText)
{
    UI *ui = UI_new_method(UI_null());
    ASSERT_NE(ui, nullptr);
    struct Case {
        const char *desc, *name, *want;
    };
    // The object name is optional and the description is not: without a name the " for ..." part
    // drops out, without a description the result is null.
    for (const Case &c : {Case{"pass phrase", "key.pem", "Enter pass phrase for key.pem:"},
                          Case{"pass phrase", nullptr, "Enter pass phrase:"},
                          Case{nullptr, "x", nullptr}}) {
        // The caller owns the returned string, so each pass frees it, including the null of the
        // third row.
        char *p = UI_construct_prompt(ui, c.desc, c.name);
        if (c.want == nullptr)
            EXPECT_EQ(p, nullptr);
        else
            EXPECT_STREQ(p, c.want);
        TSRN_free(p);
    }
    UI_free(ui);
}

// Feeds answers straight to UI_set_result, with no dialogue run. The prompts get the indexes 0 and
// 1 in the order they are added, and each add call returns the number of prompts so far, hence 1
// and then 2.
TEST(UiPrompt, AnswerLengthLimitsAndBooleans)
{
    UI *ui = UI_new_method(UI_null());
    char buf[1024];
    char yn[2];
    // The limit of 1023 counts characters only; the buffer of 1024 leaves one byte for the
    // terminator.
    ASSERT_EQ(UI_add_input_string(ui, "pw:", 0, buf, 4, 1023), 1);
    // "yY" lists the accepting characters and "nN" the refusing ones. The stored result is the
    // first character of the set that matched, so "Yes" stores 'y' although 'Y' was typed.
    ASSERT_EQ(UI_add_input_boolean(ui, "go?", "(y/n)", "yY", "nN", 0, yn), 2);
    UI_STRING *in = UI_get0_string(ui, 0);
    UI_STRING *b = UI_get0_string(ui, 1);

    ERR_clear_error();
    // Three characters are one short of the minimum of 4. The refusal also sets the redoable flag,
    // which tells a caller that asking again makes sense.
    EXPECT_EQ(UI_set_result(ui, in, "abc"), -1);
    EXPECT_EQ(tsrn_test::last_error(), std::make_pair(ERR_LIB_UI, UI_R_RESULT_TOO_SMALL));
    EXPECT_EQ(last_data(), "You must type in 4 to 1023 characters");
    EXPECT_EQ(UI_ctrl_flags(ui) & UI_FLAG_REDOABLE, UI_FLAG_REDOABLE);
    // One character more than the limit of 1023.
    std::string big(1024, 'a');
    EXPECT_EQ(UI_set_result(ui, in, big.c_str()), -1);
    EXPECT_EQ(tsrn_test::last_error(), std::make_pair(ERR_LIB_UI, UI_R_RESULT_TOO_LARGE));
    EXPECT_EQ(UI_set_result(ui, in, "abcd"), 0);
    // An accepted answer clears the flag that the refused ones before it had set.
    EXPECT_EQ(UI_ctrl_flags(ui) & UI_FLAG_REDOABLE, 0);
    EXPECT_STREQ(buf, "abcd");
    EXPECT_EQ(UI_get_result_length(ui, 0), 4);
    EXPECT_EQ(UI_get_result_length(ui, 1), -1);  // not an input prompt

    EXPECT_EQ(UI_set_result(ui, b, "no"), 0);
    EXPECT_EQ(yn[0], 'n');
    EXPECT_EQ(UI_set_result(ui, b, "Yes"), 0);
    EXPECT_EQ(yn[0], 'y');

    ERR_clear_error();
    // With two prompts the valid indexes are 0 and 1, so -1 and 2 are the nearest values outside
    // on either side.
    EXPECT_EQ(UI_get_result_length(ui, -1), -1);
    EXPECT_EQ(tsrn_test::last_error(), std::make_pair(ERR_LIB_UI, UI_R_INDEX_TOO_SMALL));
    EXPECT_EQ(UI_get_result_length(ui, 2), -1);
    EXPECT_EQ(tsrn_test::last_error(), std::make_pair(ERR_LIB_UI, UI_R_INDEX_TOO_LARGE));
    EXPECT_EQ(UI_add_input_string(ui, "x", 0, nullptr, 0, 1), -1);
    EXPECT_EQ(tsrn_test::last_error(), std::make_pair(ERR_LIB_UI, UI_R_NO_RESULT_BUFFER));
    ERR_clear_error();
    UI_free(ui);
}

// A scripted method: answers come from a list; the opener may refuse.
struct Script {
    // Handed out in order, one for each prompt read; running out stands for a user who cancels.
    std::vector<std::string> answers;
    // Index of the next answer. It advances even when UI_set_result refuses the answer, so an
    // answer is not offered twice.
    size_t next = 0;
    // When false, script_open returns 0 and UI_process has to report a failed opening.
    bool open_ok = true;
    int opened = 0, closed = 0;
};

// The callbacks get no argument of their own, so all three find their Script through the UI's user
// data; it must be attached before UI_process runs.
int script_open(UI *ui)
{
    auto *s = static_cast<Script *>(UI_get0_user_data(ui));
    s->opened++;
    return s->open_ok ? 1 : 0;
}

// The return value steers UI_process: 1 goes on to the next prompt, 0 is an error and ends as -1,
// and -1 is a cancel and ends as -2.
int script_read(UI *ui, UI_STRING *uis)
{
    auto *s = static_cast<Script *>(UI_get0_user_data(ui));
    if (s->next == s->answers.size())
        return -1;
    if (UI_set_result(ui, uis, s->answers[s->next++].c_str()) < 0)
        return 0;
    // A verify prompt has its own buffer, so the comparison with the first answer is done here. It
    // is exact: "secret" against "Secret" returns 0.
    if (UI_get_string_type(uis) == UIT_VERIFY
        && strcmp(UI_get0_result_string(uis), UI_get0_verify_target(uis)) != 0)
        return 0;
    return 1;
}

int script_close(UI *ui)
{
    static_cast<Script *>(UI_get0_user_data(ui))->closed++;
    return 1;
}

// Runs one table of dialogues through a single scripted method and checks the three outcomes of
// UI_process: 0 for success, -1 for an error with a queue entry, -2 for a cancel that leaves the
// queue empty.
TEST(UiProcess, ResultsAndStates)
{
    UI_METHOD *m = UI_create_method("script");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(UI_method_set_opener(m, script_open), 0);
    EXPECT_EQ(UI_method_set_closer(m, script_close), 0);
    EXPECT_EQ(UI_method_set_reader(nullptr, script_read), -1);

    struct Case {
        const char *what;
        bool with_reader, open_ok, verify;
        std::vector<std::string> answers;
        int result;
        const char *data;  // error data, or nullptr for no error
    };
    const Case cases[] = {
        {"verified", true, true, true, {"secret", "secret"}, 0, nullptr},
        {"verify mismatch", true, true, true, {"secret", "Secret"}, -1, "while reading strings"},
        {"cancelled", true, true, false, {}, -2, nullptr},
        {"no reader", false, true, false, {"x"}, -2, nullptr},
        {"opener refuses", true, false, false, {"x"}, -1, "while opening session"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The method object is shared by all rows, so the reader is set anew each time; otherwise
        // the row without a reader would leave the next one without it too.
        EXPECT_EQ(UI_method_set_reader(m, c.with_reader ? script_read : nullptr), 0);
        // A new script for each row starts the answer index and the counters at zero. It is
        // declared before the UI and outlives it, since the UI holds its address.
        Script s;
        s.answers = c.answers;
        s.open_ok = c.open_ok;
        UI *ui = UI_new_method(m);
        UI_add_user_data(ui, &s);
        char a[64], b[64];
        ASSERT_EQ(UI_add_input_string(ui, "pw:", 0, a, 0, 63), 1);
        if (c.verify) {
            // Passing a as the last argument makes the first answer the verify target that
            // script_read compares with.
            ASSERT_EQ(UI_add_verify_string(ui, "pw:", 0, b, 0, 63, a), 2);
        }
        // Emptied just before the run, so that the checks below see only what UI_process itself
        // queued.
        ERR_clear_error();
        EXPECT_EQ(UI_process(ui), c.result);
        if (c.data == nullptr) {
            EXPECT_EQ(ERR_peek_error(), 0u);
        } else {
            EXPECT_EQ(tsrn_test::last_error(),
                      std::make_pair(ERR_LIB_UI, UI_R_PROCESSING_ERROR));
            EXPECT_EQ(last_data(), c.data);
        }
        // The closer runs exactly once in every row, even when the opener refused or the reading
        // broke off.
        EXPECT_EQ(s.closed, 1);
        UI_free(ui);
    }
    UI_destroy_method(m);

    // With no prompts there is nothing to ask, and that counts as success.
    UI *empty = UI_new_method(UI_null());
    EXPECT_EQ(UI_process(empty), 0);
    UI_free(empty);
    ERR_clear_error();
}

// Carries the answer into pem_cb and records what the callback was given. rwflag starts at -1, so
// a callback that never ran cannot be taken for one called with 0 or 1.
struct PemArgs {
    std::string answer;
    int calls = 0, rwflag = -1, size = 0;
};

int pem_cb(char *buf, int size, int rwflag, void *u)
{
    auto *a = static_cast<PemArgs *>(u);
    a->calls++;
    a->rwflag = rwflag;
    a->size = size;
    int n = static_cast<int>(a->answer.size());
    // The copy stops at size, yet the full length is returned. With 40 characters and a size of
    // 20, 20 bytes are written and 40 is reported. No terminator is added; the caller has to go by
    // the returned length.
    memcpy(buf, a->answer.data(), static_cast<size_t>(n < size ? n : size));
    return n;  // may exceed size: the wrapper refuses that
}

TEST(UiPemWrapper, AsksTheCallback)
{
    for (int rwflag : {0, 1}) {
        UI_METHOD *m = UI_UTIL_wrap_read_pem_callback(pem_cb, rwflag);
        ASSERT_NE(m, nullptr);
        EXPECT_STREQ(UI_method_get_name(m), "PEM password callback wrapper");
        PemArgs args;
        args.answer = "hunter2";
        UI *ui = UI_new_method(m);
        UI_add_user_data(ui, &args);
        char buf[32];
        // The callback is told the prompt's maximum of 20, not the 32 bytes of buf; the size check
        // below relies on the two being different.
        UI_add_input_string(ui, "pw:", 0, buf, 0, 20);
        EXPECT_EQ(UI_process(ui), 0);
        EXPECT_STREQ(buf, "hunter2");
        EXPECT_EQ(args.rwflag, rwflag);
        EXPECT_EQ(args.size, 20);
        UI_free(ui);
        UI_destroy_method(m);
    }
    // An answer longer than the buffer counts as a cancel.
    UI_METHOD *m = UI_UTIL_wrap_read_pem_callback(pem_cb, 0);
    PemArgs args;
    args.answer = std::string(40, 'x');
    UI *ui = UI_new_method(m);
    UI_add_user_data(ui, &args);
    char buf[32];
    UI_add_input_string(ui, "pw:", 0, buf, 0, 20);
    EXPECT_EQ(UI_process(ui), -2);
    UI_free(ui);
    UI_destroy_method(m);

    // Without a callback the PEM layer's default one answers: with user
    // data, that is the passphrase.
    m = UI_UTIL_wrap_read_pem_callback(nullptr, 0);
    ASSERT_NE(m, nullptr);
    ui = UI_new_method(m);
    // A writable array, because the user data is passed as a plain void pointer.
    char phrase[] = "default phrase";
    UI_add_user_data(ui, phrase);
    UI_add_input_string(ui, "pw:", 0, buf, 0, 20);
    EXPECT_EQ(UI_process(ui), 0);
    EXPECT_STREQ(buf, "default phrase");
    UI_free(ui);
    UI_destroy_method(m);
    ERR_clear_error();
}

// ---- The console method on a pseudo-terminal ----

// Runs fn in a child that has the pty's slave as its controlling terminal;
// drive gets the master side. Returns the child's exit status.
template <class Child, class Drive>
int with_terminal(Child fn, Drive drive)
{
    // O_NOCTTY keeps the test process from acquiring the terminal as its own controlling one; that
    // role is meant for the child.
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        return -1;
    // ptsname returns a pointer to static storage, so the name is copied at once. The slave can be
    // opened only after grantpt and unlockpt have succeeded.
    std::string slave = ptsname(master);
    pid_t pid = fork();
    if (pid == 0) {
        // Only a session leader without a controlling terminal can acquire one by opening it, so
        // this has to come before the open.
        setsid();
        int fd = open(slave.c_str(), O_RDWR);  // becomes the controlling terminal
        if (fd < 0)
            _exit(90);
        // Leaves with _exit so that the child does not run the test framework's exit handlers or
        // flush output buffers inherited from the parent.
        _exit(fn(fd));
    }
    // The drive step comes before waitpid because the child may be blocked on input that only the
    // drive step supplies.
    drive(master, pid);
    int status = 0;
    waitpid(pid, &status, 0);
    // Closed only after the child has ended: closing the master earlier would hang up the terminal
    // under it.
    close(master);
    // Death by a signal maps to 100 plus its number, for example 102 for SIGINT (2). The
    // children's own codes stay below 100, so the two cannot be confused.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// Reads from the master until text has appeared; what was read.
std::string wait_for(int master, const std::string &text)
{
    std::string seen;
    char c;
    // Reads byte by byte so that nothing after the text is taken from the terminal. The loop also
    // ends when the read fails, for example once the child is gone, so the result may lack the
    // text.
    while (seen.find(text) == std::string::npos && read(master, &c, 1) == 1)
        seen += c;
    return seen;
}

// A failed tcgetattr counts as echo off. It is called on the slave in the child and on the master
// in the parent; both ends describe the same terminal settings.
bool echo_on(int fd)
{
    struct termios t;
    return tcgetattr(fd, &t) == 0 && (t.c_lflag & ECHO) != 0;
}

// Asks once, or twice with verify set, and returns the result of UI_process. buf needs at least 64
// bytes: 63 characters and the terminator.
int prompt_once(char *buf, int verify)
{
    UI *ui = UI_new_method(UI_console());
    char again[64];
    UI_add_input_string(ui, "Password:", 0, buf, 0, 63);
    if (verify)
        UI_add_verify_string(ui, "Password:", 0, again, 0, 63, buf);
    int r = UI_process(ui);
    UI_free(ui);
    return r;
}

// The child prompts while the parent types. Assertions made in the child would not reach the
// parent's test result, so the child returns a distinct code for each failed step, 10 to 13.
TEST(UiConsole, ReadsWithoutEchoAndRestores)
{
    bool echo_during = true;
    std::string shown;
    int status = with_terminal(
        [](int fd) {
            char buf[64];
            // Echo has to be on beforehand, or finding it on afterwards would prove nothing.
            if (!echo_on(fd))
                return 10;
            if (prompt_once(buf, 1) != 0)
                return 11;
            if (strcmp(buf, "s3cret") != 0)
                return 12;
            return echo_on(fd) ? 0 : 13;
        },
        [&](int master, pid_t) {
            shown = wait_for(master, "Password:");
            // Sampled while the prompt is showing and before any answer has been typed.
            echo_during = echo_on(master);
            (void)!write(master, "s3cret\n", 7);
            // Everything up to the second prompt is kept, so an echo of the first answer would
            // turn up in shown.
            shown += wait_for(master, "Verifying - Password:");
            (void)!write(master, "s3cret\n", 7);
        });
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(echo_during);
    EXPECT_EQ(shown.find("s3cret"), std::string::npos);  // never echoed
}

// The type a signal handler may portably write. The child sets its own copy after the fork, and
// the parent's stays 0.
volatile sig_atomic_t g_app_saw_sigint = 0;

TEST(UiConsole, SigintInterruptsRestoresAndReachesTheApplication)
{
    int status = with_terminal(
        [](int fd) {
            struct sigaction act;
            memset(&act, 0, sizeof(act));
            act.sa_handler = [](int) { g_app_saw_sigint = 1; };
            // Installed before the prompt, so the console method has an application handler to put
            // back and to pass the signal on to.
            sigaction(SIGINT, &act, nullptr);
            char buf[64];
            int r = prompt_once(buf, 0);
            struct sigaction now;
            // A null new action only reads the current handler, here to see whether the one
            // installed above is back after the prompt.
            sigaction(SIGINT, nullptr, &now);
            if (r != -2)
                return 20;
            if (!g_app_saw_sigint)
                return 21;
            if (now.sa_handler != act.sa_handler)
                return 22;
            return echo_on(fd) ? 0 : 23;
        },
        [&](int master, pid_t pid) {
            // Waits for the prompt because an earlier signal could arrive before the child has
            // installed its handler and would simply kill it.
            wait_for(master, "Password:");
            kill(pid, SIGINT);
        });
    EXPECT_EQ(status, 0);
}

TEST(UiConsole, NoTerminalFailsAtOnce)
{
    pid_t pid = fork();
    if (pid == 0) {
        setsid();  // no controlling terminal from here on
        char buf[64];
        // The child inherits the parent's error queue through the fork; clearing it ensures that
        // the reason checked below comes from this prompt.
        ERR_clear_error();
        int r = prompt_once(buf, 0);
        _exit(r == -1 && ERR_GET_REASON(ERR_peek_last_error()) == UI_R_PROCESSING_ERROR ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // WEXITSTATUS means something only after a normal exit, so a child killed by a signal fails
    // here as well.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
