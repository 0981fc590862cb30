/*
 * Runs the configured commands one at a time on GLib's main loop, without waiting for them in
 * place. RunCommandsForSettled fills the queue, RunNext starts commands from it, and callbacks
 * follow the running one's output, exit and time limit. EndWhenDone closes each round and calls
 * RunNext again, which goes on to the next command or to the settling that waits. They share one
 * Queue without a lock, so all of this must stay on the loop's thread.
 */
#include "computers/CommandHooks.h"

#include <gio/gio.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <optional>
#include <utility>

#include "computers/Computers.h"
#include "system/EscapedText.h"

namespace platform::computers {
namespace {

// One command of a settling, running.
struct Running {
  std::string label;  // "the command of port 2 (notify-send)"
  GPid pid = 0;
  guint timeout = 0;
  int streamsOpen = 0;
  bool exited = false;
};

struct Queue {
  std::optional<Settled> waiting;   // the latest settling that came while commands ran
  std::deque<std::pair<std::string, std::vector<std::string>>> commands;  // the rest of the settling's, by whose

  // Has to stay the same until the settling's last command has started, because Start takes the
  // environment's values from it.
  Settled current;
  std::optional<Running> running;
};

Queue& TheQueue() {
  static auto& queue = *new Queue;  // the loop's callbacks may still reach it at exit
  return queue;
}

void RunNext();

void Say(const std::string& line) {
  std::fprintf(stderr, "Orrendel: %s\n", line.c_str());
  std::fflush(stderr);
}

// The command's end: both output streams read to their end and the process reaped.
void EndWhenDone() {
  // The ends of the streams and of the process come in no fixed order, so both callbacks call this
  // and the last one passes the test. A background child that still holds the output keeps the
  // command counted as running. The timer is removed before running is cleared, since its callback
  // uses running unchecked.
  Queue& queue = TheQueue();
  if (!queue.running || !queue.running->exited || queue.running->streamsOpen > 0) return;
  if (queue.running->timeout) g_source_remove(queue.running->timeout);
  queue.running.reset();
  RunNext();
}

gboolean OnOutput(GIOChannel* channel, GIOCondition, gpointer) {
  Queue& queue = TheQueue();
  gchar* line = nullptr;
  gsize length = 0;
  const GIOStatus status = g_io_channel_read_line(channel, &line, &length, nullptr, nullptr);
  if (status == G_IO_STATUS_NORMAL && line) {
    std::string text(line, length);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    Say(queue.running->label + ": " + Escaped(text));
  }
  g_free(line);
  // One line is read per call. A status other than these two means the end of the stream or an
  // error, and either one closes it.
  if (status == G_IO_STATUS_NORMAL || status == G_IO_STATUS_AGAIN) return G_SOURCE_CONTINUE;
  --queue.running->streamsOpen;
  EndWhenDone();
  return G_SOURCE_REMOVE;
}

void Follow(int descriptor) {
  GIOChannel* channel = g_io_channel_unix_new(descriptor);
  g_io_channel_set_close_on_unref(channel, TRUE);
  g_io_channel_set_encoding(channel, nullptr, nullptr);  // bytes as they come; escaped when said
  g_io_add_watch(channel, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), OnOutput, nullptr);
  // The watch holds a reference of its own, so the channel lives until OnOutput returns
  // G_SOURCE_REMOVE, and the descriptor is closed then.
  g_io_channel_unref(channel);
  ++TheQueue().running->streamsOpen;
}

void OnExit(GPid pid, gint status, gpointer) {
  Queue& queue = TheQueue();
  g_spawn_close_pid(pid);
  if (WIFSIGNALED(status)) {
    Say(queue.running->label + " ended by signal " + std::to_string(WTERMSIG(status)));
  } else if (WEXITSTATUS(status) != 0) {
    Say(queue.running->label + " exited with status " + std::to_string(WEXITSTATUS(status)));
  }
  queue.running->exited = true;
  EndWhenDone();
}

gboolean OnKillTime(gpointer) {
  Queue& queue = TheQueue();
  // The timer is gone once this returns; with its ID left in place, EndWhenDone would try to
  // remove a source that no longer exists.
  queue.running->timeout = 0;
  if (queue.running->pid > 0) kill(-queue.running->pid, SIGKILL);
  return G_SOURCE_REMOVE;
}

gboolean OnTimeUp(gpointer) {
  Queue& queue = TheQueue();
  Say(queue.running->label + " ran longer than " + std::to_string(CurrentComputers().commandSeconds) +
      " s: it is ended");
  // A negative ID addresses the whole process group. The kill timer takes over the timeout field,
  // so EndWhenDone cancels the KILL when the command ends soon enough after TERM.
  kill(-queue.running->pid, SIGTERM);
  queue.running->timeout = g_timeout_add_seconds(kKillSeconds, OnKillTime, nullptr);
  return G_SOURCE_REMOVE;
}

std::string RefusedCommand(const std::string& program) {
  gchar* found = g_find_program_in_path(program.c_str());
  if (!found) return "";  // the spawn says it is not found
  struct stat status {};
  std::string why = stat(found, &status) == 0 ? RefusedExecutable(status) : "";
  g_free(found);
  return why;
}

// After a refusal or a failed start, running stays empty, which lets the loop in RunNext go on to
// the next command. The command must have at least one word; RunCommandsForSettled queues no empty
// one.
void Start(const std::string& whose, const std::vector<std::string>& command) {
  Queue& queue = TheQueue();
  const Settled& settled = queue.current;
  const std::string label = "the command of " + whose + " (" + Escaped(command.front()) + ")";
  if (std::string why = RefusedCommand(command.front()); !why.empty()) return Say(label + " is refused: " + why);
  std::vector<gchar*> argv;
  for (const std::string& argument : command) argv.push_back(const_cast<gchar*>(argument.c_str()));
  argv.push_back(nullptr);
  gchar** environment = g_get_environ();
  environment = g_environ_setenv(environment, "ORRENDEL_PORT", std::to_string(settled.port).c_str(), TRUE);
  environment = g_environ_setenv(environment, "ORRENDEL_PREVIOUS_PORT", std::to_string(settled.previousPort).c_str(), TRUE);
  environment = g_environ_setenv(environment, "ORRENDEL_PORT_NAME", NameOfComputer(settled.port).c_str(), TRUE);
  environment = g_environ_setenv(environment, "ORRENDEL_SOURCE", SwitchSourceName(settled.source), TRUE);
  GPid pid = 0;
  gint output = -1, errors = -1;
  GError* error = nullptr;
  // The child calls setpgid before exec, which makes its group ID equal to pid, as the kill calls
  // need. Reaping is left to the child watch, which delivers the exit status.
  const gboolean started = g_spawn_async_with_pipes_and_fds(
      nullptr, argv.data(), environment,
      GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDIN_FROM_DEV_NULL),
      [](gpointer) { setpgid(0, 0); }, nullptr, -1, -1, -1, nullptr, nullptr, 0, &pid, nullptr, &output, &errors,
      &error);
  g_strfreev(environment);
  if (!started) {
    Say(label + " cannot be started: " + Escaped(error->message));
    g_error_free(error);
    return;
  }
  // Must be set before Follow, which counts the open streams in it.
  queue.running = Running{label, pid};
  Follow(output);
  Follow(errors);
  g_child_watch_add(pid, OnExit, nullptr);
  queue.running->timeout = g_timeout_add_seconds(CurrentComputers().commandSeconds, OnTimeUp, nullptr);
}

void RunNext() {
  Queue& queue = TheQueue();
  while (!queue.running && !queue.commands.empty()) {
    const auto [whose, command] = std::move(queue.commands.front());
    queue.commands.pop_front();
    Start(whose, command);
  }
  if (queue.running || !queue.waiting) return;
  // Taken out of waiting before the call, since RunCommandsForSettled may enter RunNext again,
  // which would otherwise find the same settling still waiting.
  const Settled next = *queue.waiting;
  queue.waiting.reset();
  RunCommandsForSettled(next);
}

}  // namespace

std::string RefusedUser(uid_t effectiveUser) {
  return effectiveUser == 0 ? "commands of the computers' file are never run as root" : "";
}

std::string RefusedExecutable(const struct stat& status) {
  // Either write bit is enough: mode 0775 has the group's and is refused, while 0755 passes.
  if (!(status.st_mode & (S_IWGRP | S_IWOTH))) return "";
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
  return std::string("others can write to it (mode ") + mode + ")";
}

void RunCommandsForSettled(const Settled& settled) {
  Queue& queue = TheQueue();
  // If port 3 and then port 1 settle while a command for port 2 runs, 1 overwrites 3 here.
  if (queue.running || !queue.commands.empty()) {
    queue.waiting = settled;
    return;
  }
  queue.commands.clear();
  if (std::vector<std::string> own = CommandOfComputer(settled.port); !own.empty())
    queue.commands.emplace_back("port " + std::to_string(settled.port), own);
  if (std::vector<std::string> any = CommandForAnyPort(); !any.empty()) queue.commands.emplace_back("any port", any);
  if (queue.commands.empty()) return;
  // Asked after the commands are gathered, so root sees the message just when there was something
  // to run.
  if (std::string why = RefusedUser(geteuid()); !why.empty()) {
    queue.commands.clear();
    return Say(why);
  }
  queue.current = settled;
  RunNext();
}

}  // namespace platform::computers
