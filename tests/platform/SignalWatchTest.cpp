// The signal watch in a forked child whose orderly stop hangs: a hang-up
// that comes twice at once is one request, and asking again a while later
// ends the program at once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/linux/SignalWatch.h"

namespace skedola {
namespace {

TEST(SignalWatchTest, AStopThatHangsEndsWhenAskedAgainLaterNotByADoubleHangUp) {
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(report[0]);
    SignalWatch watch;
    watch.onTerminate = [&](int) {
      ssize_t ignored = write(report[1], "s", 1);
      (void)ignored;
      for (;;) pause();  // a release that never returns (a hung driver)
    };
    std::string error;
    if (!watch.start(error)) _exit(90);
    ssize_t ready = write(report[1], "r", 1);
    (void)ready;
    for (;;) pause();
  }
  close(report[1]);
  char c = 0;
  ASSERT_EQ(read(report[0], &c, 1), 1);
  ASSERT_EQ(c, 'r');
  kill(child, SIGHUP);  // the terminal goes ...
  kill(child, SIGHUP);  // ... and its shell with it
  ASSERT_EQ(read(report[0], &c, 1), 1);
  ASSERT_EQ(c, 's');
  int status = 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(waitpid(child, &status, WNOHANG), 0) << "the second hang-up did not cut the stop short";
  // Asked again until it ends, with a generous limit.
  pid_t ended = 0;
  for (int i = 0; i < 50 && ended == 0; ++i) {
    kill(child, SIGHUP);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ended = waitpid(child, &status, WNOHANG);
  }
  if (ended == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << "a hung stop never ended";
  }
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP) << status;
  close(report[0]);
}

}  // namespace
}  // namespace skedola
