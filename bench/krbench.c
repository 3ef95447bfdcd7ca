/*
 * krbench: the benchmark driver, a native X11 client built by script/bench.
 *
 * Runs KestalRemove, three floors built from bench_floor.cpp and the NSIS
 * peer under Wine in interleaved rounds and prints one Markdown table of
 * medians, each ratio taken per round against the floor named in its row:
 *   - the bare floor: plain Win32, a blocking message wait;
 *   - the manifest floor: the same with the program's manifest (common
 *     controls 6, DPI awareness, highestAvailable), the limit for the look;
 *   - the poll floor: the manifest floor waiting as the program does (a
 *     thread creates the process, waits and sets a flag; Sleep(2), then
 *     dispatch), the limit for the wait; beside it the same poll with the
 *     process created on the main thread before the poll begins.
 * Every figure is read from outside the measured program:
 *   - the dialog's appearance: the MapNotify of the top-level X window named
 *     "Warning", seen with SubstructureNotify on the root (name changes are
 *     followed with PropertyChange on each new window);
 *   - process exit: SIGCHLD of the Linux process that runs the .exe;
 *   - the moment of Yes: the agent's performance counter just before it
 *     posts the click, brought onto this clock by a calibration;
 *   - the uninstaller's first and last instruction: its "s" and "e" on the
 *     FIFO;
 *   - processor time: /proc schedstat of the program's threads, the
 *     wineserver and Xvfb while the stand-in uninstaller stays; the waits
 *     run in pairs side by side, each in a lane of its own (prefix,
 *     wineserver, Xvfb) on the same processor, and are read over the span
 *     in which both wait: one after the other, they would meet a machine
 *     whose speed swings by half from one second to the next;
 *   - peak memory: VmHWM of the program's process at the dialog.
 * The agent, a Win32 program in the same prefix, seeds the product's files
 * and keys, clicks Yes and checks that each run did the whole job.
 */
#define _GNU_SOURCE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

/* Variants: other builds of the program, measured in the same rounds for
 * the start, the exit and memory only. */
/* LOOK2 and POLL2 run the manifest and the poll floor once more: how far
 * a program lies from itself in the same rounds. */
enum { FLOOR, LOOK, POLL, POLLMAIN, KR, NSIS, LOOK2, POLL2, VARIANT, NPEERS = VARIANT + 4 };
enum { QUICK, TREE, HOLD, NKINDS };
/* M_CPU2: the poll floor's share beside its second run, the control. */
enum { M_SHOW, M_EXIT, M_START, M_END, M_CPU, M_CPU2, M_TREE, M_HWM, NMETRICS };

static const char* kPeerName[NPEERS] = {"bare floor", "manifest floor", "poll floor", "poll floor --poll-main",
                                        "KestalRemove", "NSIS peer", "manifest floor again", "poll floor again"};
static const char* const kKindName[NKINDS] = {"quick", "tree", "hold"};

/* A lane: a prefix with its own wineserver, Xvfb, agent and FIFO. The
 * second lane runs the waits side by side with the first: two programs
 * waiting at the same moment on the same processor meet the same machine,
 * whose speed swings by half from one second to the next. */
struct lane {
  const char *prefix, *display, *fifo; /* NULL: the environment's */
  pid_t wineserver, xvfb, agentPid;
  int fifoFd;
  FILE *in, *out;
};

struct options {
  int rounds, warmup, cpu, driverCpu, holdMs, variants;
  const char *exe[NPEERS], *agent, *uninst, *raw;
  struct lane lane[2];
};
static struct options opt;

static Display* dpy;
static Atom aNetWmName, aUtf8;
static int sigFd = -1;
static FILE* rawFile;
static long long clockOffset; /* this clock minus the first lane's agent's */

#define MAXROUNDS 64
static double value[MAXROUNDS][NPEERS][NMETRICS];

static void die(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  fprintf(stderr, "krbench: ");
  vfprintf(stderr, fmt, ap);
  fprintf(stderr, "\n");
  va_end(ap);
  exit(1);
}

/* Wine's performance counter runs on CLOCK_MONOTONIC_RAW as well. */
static long long now_ns(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
  return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

static void pin(pid_t pid, int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  if (sched_setaffinity(pid, sizeof set, &set) != 0) die("cannot pin to CPU %d: %s", cpu, strerror(errno));
}

/* ---- the agent ---------------------------------------------------------- */

/* In a child about to run Wine: the lane's prefix, display and FIFO. */
static void enter_lane(const struct lane* l) {
  if (l->prefix) setenv("WINEPREFIX", l->prefix, 1);
  if (l->display) setenv("DISPLAY", l->display, 1);
}

static void start_agent(struct lane* l) {
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC)) die("pipe: %s", strerror(errno));
  l->agentPid = fork();
  if (l->agentPid < 0) die("fork: %s", strerror(errno));
  if (l->agentPid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    pin(0, opt.cpu);
    enter_lane(l);
    execlp("wine", "wine", opt.agent, (char*)NULL);
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  l->in = fdopen(in[1], "w");
  l->out = fdopen(out[0], "r");
}

static void stop_agent(struct lane* l) {
  fprintf(l->in, "quit\n");
  fflush(l->in);
  int status;
  waitpid(l->agentPid, &status, 0);
}

/* Sends one command to a lane's agent and returns the answer line (static
 * buffer). */
static const char* lane_agent(struct lane* l, const char* command) {
  static char line[256];
  fprintf(l->in, "%s\n", command);
  fflush(l->in);
  struct pollfd p = {fileno(l->out), POLLIN, 0};
  if (poll(&p, 1, 60000) <= 0 || !fgets(line, sizeof line, l->out)) die("the agent did not answer %s", command);
  line[strcspn(line, "\r\n")] = 0;
  return line;
}

static void lane_agent_ok(struct lane* l, const char* command, const char* expect, const char* what) {
  const char* answer = lane_agent(l, command);
  if (strcmp(answer, expect) != 0) die("%s: %s", what, answer);
}

static const char* agent(const char* command) { return lane_agent(&opt.lane[0], command); }

static void agent_ok(const char* command, const char* expect, const char* what) {
  lane_agent_ok(&opt.lane[0], command, expect, what);
}

/* The offset of the agent's counter, from the exchange with the shortest
 * round trip; its error is at most half that round trip. */
static void calibrate(void) {
  long long best = -1;
  for (int i = 0; i < 30; ++i) {
    const long long a = now_ns();
    const char* answer = agent("clock");
    const long long b = now_ns();
    long long theirs;
    if (sscanf(answer, "clock %lld", &theirs) != 1) die("clock: %s", answer);
    if (best < 0 || b - a < best) {
      best = b - a;
      clockOffset = (a + b) / 2 - theirs;
    }
  }
  if (rawFile) fprintf(rawFile, "# clock offset %lld ns, round trip %lld ns\n", clockOffset, best);
}

/* ---- X ------------------------------------------------------------------ */

static int ignore_x_errors(Display* d, XErrorEvent* e) {
  (void)d;
  (void)e;
  return 0; /* windows come and go under us */
}

static int is_warning(Window w) {
  int found = 0;
  XTextProperty tp;
  if (XGetWMName(dpy, w, &tp) && tp.value) {
    found = tp.nitems == 7 && memcmp(tp.value, "Warning", 7) == 0;
    XFree(tp.value);
  }
  if (!found) {
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = NULL;
    if (XGetWindowProperty(dpy, w, aNetWmName, 0, 64, False, aUtf8, &type, &format, &n, &after, &data) ==
            Success &&
        data) {
      found = n == 7 && memcmp(data, "Warning", 7) == 0;
      XFree(data);
    }
  }
  return found;
}

#define MAXWIN 512
static struct {
  Window w;
  int mapped, named;
} win[MAXWIN];
static int nwin;

static int slot(Window w) {
  for (int i = 0; i < nwin; ++i)
    if (win[i].w == w) return i;
  if (nwin == MAXWIN) return -1;
  win[nwin].w = w;
  win[nwin].mapped = win[nwin].named = 0;
  return nwin++;
}

static void drain_x(void) {
  XSync(dpy, False);
  while (XPending(dpy)) {
    XEvent ev;
    XNextEvent(dpy, &ev);
  }
  nwin = 0;
}

/* Handles the queued events; returns 1 once the dialog is on screen. */
static int x_events(void) {
  int shown = 0;
  while (XPending(dpy)) {
    XEvent ev;
    XNextEvent(dpy, &ev);
    int i;
    switch (ev.type) {
      case CreateNotify:
        if (ev.xcreatewindow.parent != DefaultRootWindow(dpy)) break;
        XSelectInput(dpy, ev.xcreatewindow.window, PropertyChangeMask);
        if ((i = slot(ev.xcreatewindow.window)) >= 0) win[i].named = is_warning(win[i].w);
        break;
      case MapNotify:
        if ((i = slot(ev.xmap.window)) < 0) break;
        win[i].mapped = 1;
        if (!win[i].named) win[i].named = is_warning(win[i].w);
        shown |= win[i].named;
        break;
      case UnmapNotify:
        if ((i = slot(ev.xunmap.window)) >= 0) win[i].mapped = 0;
        break;
      case PropertyNotify:
        if (ev.xproperty.atom != XA_WM_NAME && ev.xproperty.atom != aNetWmName) break;
        if ((i = slot(ev.xproperty.window)) < 0) break;
        win[i].named = is_warning(win[i].w);
        shown |= win[i].named && win[i].mapped;
        break;
      default:
        break;
    }
  }
  return shown;
}

/* ---- /proc -------------------------------------------------------------- */

/* Nanoseconds on a processor, all threads of `pid`. */
static long long cpu_ns(pid_t pid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/task", (int)pid);
  DIR* d = opendir(path);
  if (!d) return 0;
  long long sum = 0;
  struct dirent* e;
  while ((e = readdir(d))) {
    if (e->d_name[0] == '.') continue;
    char file[384];
    snprintf(file, sizeof file, "%s/%s/schedstat", path, e->d_name);
    FILE* f = fopen(file, "r");
    long long ns;
    if (f && fscanf(f, "%lld", &ns) == 1) sum += ns;
    if (f) fclose(f);
  }
  closedir(d);
  return sum;
}

/* The program's, the wineserver's and Xvfb's processor time, apart. */
struct cpu_parts {
  long long program, server, x;
};

static struct cpu_parts cpu_parts(pid_t pid, const struct lane* l) {
  struct cpu_parts c = {cpu_ns(pid), cpu_ns(l->wineserver), cpu_ns(l->xvfb)};
  return c;
}

static long long cpu_sum(struct cpu_parts c) { return c.program + c.server + c.x; }

static long vm_hwm_kb(pid_t pid, char* comm, size_t commSize) {
  char path[64], line[256];
  long kb = -1;
  snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
  FILE* f = fopen(path, "r");
  if (!f) return -1;
  while (fgets(line, sizeof line, f)) {
    if (strncmp(line, "Name:", 5) == 0) sscanf(line + 5, "%63s", comm), comm[commSize - 1] = 0;
    if (strncmp(line, "VmHWM:", 6) == 0) kb = atol(line + 6);
  }
  fclose(f);
  return kb;
}

/* ---- one run ------------------------------------------------------------ */

struct wait_result {
  int exited, sawChild, fifo;
  long long at;
  char fifoLine;
};

/* Waits up to `ms` for the next thing of interest: the dialog (X), the
 * child's exit or a line on the FIFO. */
static struct wait_result wait_for(pid_t child, int wantX, int ms) {
  struct wait_result r = {0, 0, 0, 0, 0};
  const long long until = now_ns() + (long long)ms * 1000000LL;
  for (;;) {
    if (wantX && x_events()) {
      r.at = now_ns();
      return r;
    }
    const int fifoFd = opt.lane[0].fifoFd;
    struct pollfd p[3] = {{ConnectionNumber(dpy), POLLIN, 0}, {sigFd, POLLIN, 0}, {fifoFd, POLLIN, 0}};
    const long long left = (until - now_ns()) / 1000000LL;
    if (left <= 0) return r;
    if (poll(p, 3, (int)left) < 0 && errno != EINTR) die("poll: %s", strerror(errno));
    const long long t = now_ns();
    /* Read whatever X sent even when not asked, or the socket stays
     * readable and this loop spins. */
    if ((p[0].revents & POLLIN) && x_events() && wantX) {
      r.at = t;
      return r;
    }
    /* The FIFO before the exit: its last line and the exit may come in
     * one wake-up. */
    if (p[2].revents & POLLIN) {
      char c[2];
      if (read(fifoFd, c, 2) == 2) {
        r.fifo = 1;
        r.fifoLine = c[0];
        r.at = t;
        return r;
      }
    }
    if (p[1].revents & POLLIN) {
      struct signalfd_siginfo si;
      (void)!read(sigFd, &si, sizeof si);
    }
    int status;
    if (waitpid(opt.lane[0].agentPid, &status, WNOHANG) == opt.lane[0].agentPid) die("the agent ended");
    if (child > 0 && waitpid(child, &status, WNOHANG) == child) {
      char c[2];
      if (read(fifoFd, c, 2) > 0) die("the uninstaller's report came after its program had ended");
      r.exited = 1;
      r.at = t;
      return r;
    }
  }
}

static pid_t launch(int peer, int kind, const struct lane* l) {
  const char* argv[6] = {"wine", opt.exe[peer], NULL, NULL, NULL, NULL};
  if (peer != NSIS) {
    argv[2] = opt.uninst;
    argv[3] = "/bench";
    if (peer == POLL || peer == POLL2) argv[4] = "--poll";
    if (peer == POLLMAIN) argv[4] = "--poll-main";
  }
  /* The quick runs mark the uninstaller's start and end too; it stays 0 ms. */
  char hold[16];
  snprintf(hold, sizeof hold, "%d", kind == HOLD ? opt.holdMs : 0);
  pid_t pid = fork();
  if (pid < 0) die("fork: %s", strerror(errno));
  if (pid == 0) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, NULL);
    pin(0, opt.cpu);
    enter_lane(l);
    if (kind != TREE) {
      setenv("KR_BENCH_FIFO", l->fifo, 1);
      setenv("KR_BENCH_HOLD_MS", hold, 1);
    }
    execvp("wine", (char* const*)argv);
    _exit(127);
  }
  return pid;
}

static void run(int round, int peer, int kind) {
  agent_ok(kind == TREE ? "seed tree" : "seed small", "ok", "seeding");
  drain_x();
  const long long t0 = now_ns();
  const pid_t pid = launch(peer, kind, &opt.lane[0]);
  struct wait_result w = wait_for(pid, 1, 60000);
  if (w.exited || w.at == 0) die("%s: no \"Warning\" dialog (%s)", kPeerName[peer], w.exited ? "exited" : "timed out");
  const long long shown = w.at;

  agent_ok("find", "ready", kPeerName[peer]);
  char comm[64] = "?";
  const long hwm = vm_hwm_kb(pid, comm, sizeof comm);
  long long yes;
  const char* answer = agent("yes");
  if (sscanf(answer, "yes %lld", &yes) != 1) die("%s: %s", kPeerName[peer], answer);
  yes += clockOffset;

  long long holdFrom = 0, holdTo = 0;
  for (;;) {
    w = wait_for(pid, 0, 60000);
    if (w.exited) break;
    if (!w.fifo) die("%s: did not end", kPeerName[peer]);
    if (w.fifoLine == 's')
      holdFrom = w.at;
    else if (w.fifoLine == 'e')
      holdTo = w.at;
  }
  const long long ended = w.at;
  agent_ok("check", "ok", kPeerName[peer]);

  double* v = value[round < 0 ? 0 : round][peer];
  if (kind == QUICK) {
    v[M_SHOW] = (double)(shown - t0) / 1e6;
    v[M_EXIT] = (double)(ended - yes) / 1e6;
    v[M_HWM] = (double)hwm;
    if (holdTo <= holdFrom) die("%s: the uninstaller did not mark its start and end", kPeerName[peer]);
    v[M_START] = (double)(holdFrom - yes) / 1e6;
    v[M_END] = (double)(ended - holdTo) / 1e6;
  } else {
    v[M_TREE] = (double)(ended - yes) / 1e6;
  }
  if (rawFile)
    fprintf(rawFile, "%d %s %s comm=%s show_ms=%.3f exit_ms=%.3f start_ms=%.3f end_ms=%.3f hwm_kb=%ld\n",
            round, kPeerName[peer], kKindName[kind], comm, (double)(shown - t0) / 1e6, (double)(ended - yes) / 1e6,
            holdFrom ? (double)(holdFrom - yes) / 1e6 : 0.0, holdTo ? (double)(ended - holdTo) / 1e6 : 0.0, hwm);
}

/* Two programs waiting side by side, `peer[i]` in lane i, each on an
 * uninstaller that stays opt.holdMs: their processor time is read over the
 * span in which both wait, from the later "s" to the earlier "e". Stored as
 * metric `m[i]` of each. */
static void run_pair(int round, const int peer[2], const int m[2]) {
  pid_t pid[2];
  for (int i = 0; i < 2; ++i) lane_agent_ok(&opt.lane[i], "seed small", "ok", "seeding");
  for (int i = 0; i < 2; ++i) pid[i] = launch(peer[i], HOLD, &opt.lane[i]);
  for (int i = 0; i < 2; ++i) lane_agent_ok(&opt.lane[i], "find", "ready", kPeerName[peer[i]]);
  for (int i = 0; i < 2; ++i) {
    const char* answer = lane_agent(&opt.lane[i], "yes");
    if (strncmp(answer, "yes ", 4) != 0) die("%s: %s", kPeerName[peer[i]], answer);
  }
  int started = 0, ended = 0, exited = 0;
  struct cpu_parts from[2], to[2];
  long long spanFrom = 0, spanTo = 0;
  while (exited != 3) {
    struct pollfd p[3] = {{sigFd, POLLIN, 0}, {opt.lane[0].fifoFd, POLLIN, 0}, {opt.lane[1].fifoFd, POLLIN, 0}};
    if (poll(p, 3, 60000) <= 0) die("%s and %s: did not end", kPeerName[peer[0]], kPeerName[peer[1]]);
    for (int i = 0; i < 2; ++i) {
      char c[2];
      if (!(p[1 + i].revents & POLLIN) || read(opt.lane[i].fifoFd, c, 2) != 2) continue;
      if (c[0] == 's') started |= 1 << i;
      if (c[0] == 'e') ended |= 1 << i;
      if (c[0] == 's' && started == 3) {
        for (int j = 0; j < 2; ++j) from[j] = cpu_parts(pid[j], &opt.lane[j]);
        spanFrom = now_ns();
      }
      if (c[0] == 'e' && ended == 1 << i) {
        if (started != 3) die("%s ended its wait before the other began", kPeerName[peer[i]]);
        for (int j = 0; j < 2; ++j) to[j] = cpu_parts(pid[j], &opt.lane[j]);
        spanTo = now_ns();
      }
    }
    if (p[0].revents & POLLIN) {
      struct signalfd_siginfo si;
      (void)!read(sigFd, &si, sizeof si);
    }
    for (int i = 0; i < 2; ++i) {
      int status;
      if (exited & 1 << i || waitpid(pid[i], &status, WNOHANG) != pid[i]) continue;
      if (!(ended & 1 << i)) die("%s ended before its uninstaller", kPeerName[peer[i]]);
      exited |= 1 << i;
    }
  }
  if (spanTo <= spanFrom) die("%s and %s: no common wait", kPeerName[peer[0]], kPeerName[peer[1]]);
  for (int i = 0; i < 2; ++i) {
    lane_agent_ok(&opt.lane[i], "check", "ok", kPeerName[peer[i]]);
    const double share = (double)(cpu_sum(to[i]) - cpu_sum(from[i])) / (double)(spanTo - spanFrom);
    if (round >= 0) value[round][peer[i]][m[i]] = share;
    if (rawFile)
      fprintf(rawFile,
              "%d %s hold lane=%d beside=\"%s\" cpu=%.5f cpu_program_ms=%.3f cpu_server_ms=%.3f cpu_x_ms=%.3f "
              "span_ms=%.3f\n",
              round, kPeerName[peer[i]], i, kPeerName[peer[1 - i]], share,
              (double)(to[i].program - from[i].program) / 1e6, (double)(to[i].server - from[i].server) / 1e6,
              (double)(to[i].x - from[i].x) / 1e6, (double)(spanTo - spanFrom) / 1e6);
  }
}

/* The same sequence every run, so that two runs are measured alike. */
static unsigned next_random(void) {
  static unsigned long long state = 0x2545F4914F6CDD1DULL;
  state = state * 6364136223846793005ULL + 1442695040888963407ULL;
  return (unsigned)(state >> 33);
}

static void round_of(int round) {
  static const int tree[] = {FLOOR, POLL, KR, NSIS};
  /* The waits in pairs: the program beside the poll floor; the poll floor
   * beside itself, the control; the bare floor's blocking wait, the base,
   * beside the NSIS peer. */
  static const int pairs[3][2][2] = {{{KR, M_CPU}, {POLL, M_CPU}},
                                     {{POLL2, M_CPU}, {POLL, M_CPU2}},
                                     {{FLOOR, M_CPU}, {NSIS, M_CPU}}};
  int quick[8 + NPEERS - VARIANT] = {FLOOR, LOOK, POLL, POLLMAIN, KR, NSIS, LOOK2, POLL2};
  for (int v = 0; v < opt.variants; ++v) quick[8 + v] = VARIANT + v;
  for (int kind = 0; kind < NKINDS; ++kind) {
    const int* order = kind == TREE ? tree : quick;
    const int n = kind == HOLD ? 3 : kind == TREE ? 4 : 8 + opt.variants;
    int shuffled[8 + NPEERS - VARIANT];
    if (kind == HOLD)
      for (int i = 0; i < n; ++i) shuffled[i] = i;
    else
      memcpy(shuffled, order, (size_t)n * sizeof *order);
    /* A new order each round: a fixed rotation would keep each program
     * after the same one, and what a run leaves behind (the server saving
     * the registry, X cleaning up) would always fall on the same next one. */
    for (int i = n - 1; i > 0; --i) {
      const int j = (int)(next_random() % (unsigned)(i + 1)), t = shuffled[i];
      shuffled[i] = shuffled[j];
      shuffled[j] = t;
    }
    for (int i = 0; i < n; ++i) {
      if (kind != HOLD) {
        run(round, shuffled[i], kind);
        continue;
      }
      /* Each side in the other lane every other round. */
      const int (*pair)[2] = pairs[shuffled[i]];
      const int a = (round & 1) != 0, peer[2] = {pair[a][0], pair[1 - a][0]}, m[2] = {pair[a][1], pair[1 - a][1]};
      run_pair(round, peer, m);
    }
  }
}

/* ---- figures ------------------------------------------------------------ */

static int cmp(const void* a, const void* b) {
  const double x = *(const double*)a, y = *(const double*)b;
  return x < y ? -1 : x > y;
}

static double median(double* xs, int n) {
  qsort(xs, (size_t)n, sizeof *xs, cmp);
  return n % 2 ? xs[n / 2] : (xs[n / 2 - 1] + xs[n / 2]) / 2;
}

static double med_value(int peer, int m) {
  double xs[MAXROUNDS];
  for (int r = 0; r < opt.rounds; ++r) xs[r] = value[r][peer][m];
  return median(xs, opt.rounds);
}

static double med_ratio(int peer, int ref, int m) {
  double xs[MAXROUNDS];
  for (int r = 0; r < opt.rounds; ++r) xs[r] = value[r][peer][m] / value[r][ref][m];
  return median(xs, opt.rounds);
}

/* Processor share above the bare floor's blocking wait. */
static double med_cpu_above(int peer) {
  double xs[MAXROUNDS];
  for (int r = 0; r < opt.rounds; ++r) xs[r] = value[r][peer][M_CPU] - value[r][FLOOR][M_CPU];
  return median(xs, opt.rounds);
}

/* That share as a fraction of the poll floor's, per round; the lowest and
 * highest round's too. */
static double med_cpu_ratio_to(int peer, int ref, int refMetric, double* lo, double* hi) {
  double xs[MAXROUNDS];
  for (int r = 0; r < opt.rounds; ++r)
    xs[r] = (value[r][peer][M_CPU] - value[r][FLOOR][M_CPU]) / (value[r][ref][refMetric] - value[r][FLOOR][M_CPU]);
  const double m = median(xs, opt.rounds); /* sorts */
  if (lo) *lo = xs[0];
  if (hi) *hi = xs[opt.rounds - 1];
  return m;
}

static double med_cpu_ratio(int peer, double* lo, double* hi) {
  return med_cpu_ratio_to(peer, POLL, M_CPU, lo, hi);
}

/* The ratio of `peer` to `ref` per round, its median and extremes. */
static double spread(int peer, int ref, int m, double* lo, double* hi) {
  double xs[MAXROUNDS];
  for (int r = 0; r < opt.rounds; ++r) xs[r] = value[r][peer][m] / value[r][ref][m];
  const double med = median(xs, opt.rounds);
  *lo = xs[0];
  *hi = xs[opt.rounds - 1];
  return med;
}

static const char* bytes(long n, char* buf) {
  if (n >= 1000000)
    sprintf(buf, "%ld %03ld %03ld", n / 1000000, n / 1000 % 1000, n % 1000);
  else if (n >= 1000)
    sprintf(buf, "%ld %03ld", n / 1000, n % 1000);
  else
    sprintf(buf, "%ld", n);
  return buf;
}

static long file_size(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) die("no %s", path);
  return (long)st.st_size;
}

static int unmet;

static const char* verdict(double ratio, double limit) {
  if (ratio <= limit) return "met";
  ++unmet;
  return "**not met**";
}

/* One row measured against the floor `ref`: the program's ratio to it, its
 * ratio to the bare floor, the NSIS peer's ratio to `ref`. */
static void row(const char* figure, const char* against, int ref, int m, double limit, const char* unit,
                double scale) {
  const double r = med_ratio(KR, ref, m);
  printf("| %s | %s | %.1f %s | %.1f %s | %.3f× | ≤ %.2f× %s | %.1f %s | %.2f× | %.1f %s | %.2f× |\n", figure,
         against, med_value(ref, m) / scale, unit, med_value(KR, m) / scale, unit, r, limit, verdict(r, limit),
         med_value(FLOOR, m) / scale, unit, med_ratio(KR, FLOOR, m), med_value(NSIS, m) / scale, unit,
         med_ratio(NSIS, ref, m));
}

static void table(void) {
  printf("| figure | measured against | that floor | KestalRemove | ratio | target | bare floor | ratio to bare "
         "| NSIS peer | NSIS ratio |\n");
  printf("|---|---|---|---|---|---|---|---|---|---|\n");
  row("launch → confirmation on screen", "manifest floor: the program's look costs the same there", LOOK, M_SHOW,
      1.03, "ms", 1);
  row("Yes → process exit (uninstaller exits at once)", "poll floor: the same look and the described wait", POLL,
      M_EXIT, 1.05, "ms", 1);
  row("… Yes → the uninstaller's first instruction", "poll floor", POLL, M_START, 1.05, "ms", 1);
  row("… the uninstaller's last instruction → process exit", "poll floor", POLL, M_END, 1.05, "ms", 1);
  {
    double lo, hi;
    const double r = med_cpu_ratio(KR, &lo, &hi);
    double nlo, nhi;
    const double n = med_cpu_ratio(NSIS, &nlo, &nhi);
    printf("| CPU during the wait, above the bare floor's blocking wait (%.2f %% of one core) "
           "| poll floor: the plain 2 ms poll | %.2f %% | %.2f %% | %.3f× (rounds %.2f–%.2f×) | ≤ 1.00× %s "
           "| — | — | %.2f %% | %.2f× |\n",
           med_value(FLOOR, M_CPU) * 100, med_cpu_above(POLL) * 100, med_cpu_above(KR) * 100, r, lo, hi,
           verdict(r, 1.0), med_cpu_above(NSIS) * 100, n);
    (void)nlo;
    (void)nhi;
  }
  row("Yes → exit with an 11 111-key tree under HKCU", "poll floor, `RegDeleteTreeA`: the same wait", POLL, M_TREE,
      1.0, "ms", 1);
  row("peak memory (VmHWM) at the dialog", "manifest floor", LOOK, M_HWM, 1.05, "MiB", 1024);
  const long f = file_size(opt.exe[FLOOR]), k = file_size(opt.exe[KR]), n = file_size(opt.exe[NSIS]);
  char b1[32], b2[32], b3[32];
  printf("| stripped `.exe` | a fixed limit | 150 000 bytes | %s bytes | %.2f× | ≤ 150 000 bytes %s | %s bytes "
         "| %.2f× | %s bytes | %.2f× |\n",
         bytes(k, b2), (double)k / 150000.0, k <= 150000 ? "met" : (++unmet, "**not met**"), bytes(f, b1),
         (double)k / (double)f, bytes(n, b3), (double)n / 150000.0);
  for (int p = VARIANT; p < VARIANT + opt.variants; ++p)
    printf("\nvariant %s: launch → dialog %.1f ms (%.3f× the manifest floor, %.3f× the program), Yes → exit %.1f ms "
           "(%.3f× the poll floor, %.3f× the program; first instruction %.3f×, after the last %.3f×), VmHWM %.1f "
           "MiB (%.3f×), %s bytes\n",
           opt.exe[p], med_value(p, M_SHOW), med_ratio(p, LOOK, M_SHOW), med_ratio(p, KR, M_SHOW),
           med_value(p, M_EXIT), med_ratio(p, POLL, M_EXIT), med_ratio(p, KR, M_EXIT), med_ratio(p, POLL, M_START),
           med_ratio(p, POLL, M_END), med_value(p, M_HWM) / 1024, med_ratio(p, LOOK, M_HWM),
           bytes(file_size(opt.exe[p]), b1));
  printf("\nThe poll with the process created on the main thread before it begins (`--poll-main`): Yes → exit "
         "%.1f ms, the program %.3f× it (first instruction %.3f×, after the last %.3f×).\n",
         med_value(POLLMAIN, M_EXIT), med_ratio(KR, POLLMAIN, M_EXIT), med_ratio(KR, POLLMAIN, M_START),
         med_ratio(KR, POLLMAIN, M_END));
  {
    /* The same program against itself, and the program with its rounds'
     * extremes: how close a ratio can come to a limit and still mean it. */
    double a, b, c, d, e, f, g, h, i, j;
    const double look = spread(LOOK2, LOOK, M_SHOW, &a, &b), kr = spread(KR, LOOK, M_SHOW, &c, &d);
    const double exit2 = spread(POLL2, POLL, M_EXIT, &e, &f), krExit = spread(KR, POLL, M_EXIT, &g, &h);
    const double cpu = med_cpu_ratio_to(POLL2, POLL, M_CPU2, &i, &j);
    printf("\nEach floor measured again as a control in the same rounds (median, lowest and highest round): "
           "launch → dialog, the manifest floor %.3f× itself (%.2f–%.2f×), the program %.3f× it (%.2f–%.2f×); "
           "Yes → exit, the poll floor %.3f× itself (%.2f–%.2f×), the program %.3f× it (%.2f–%.2f×); CPU during "
           "the wait, the poll floor %.3f× itself (%.2f–%.2f×).\n",
           look, a, b, kr, c, d, exit2, e, f, krExit, g, h, cpu, i, j);
  }
  printf("\n%d of 8 targets not met\n", unmet);
}

/* ---- main --------------------------------------------------------------- */

static void usage(void) {
  fprintf(stderr,
          "usage: krbench --rounds N [--warmup N] --cpu C --driver-cpu D --hold-ms MS\n"
          "               --kr EXE --floor EXE --manifest-floor EXE --nsis EXE --agent EXE --uninst WINPATH\n"
          "               --wineserver PID --xvfb PID --fifo PATH [--raw FILE] [--variant EXE]...\n"
          "               --prefix2 DIR --display2 :N --wineserver2 PID --xvfb2 PID --fifo2 PATH\n");
  exit(2);
}

int main(int argc, char** argv) {
  opt.holdMs = 1000;
  opt.cpu = opt.driverCpu = -1;
  for (int i = 1; i + 1 < argc; i += 2) {
    const char *k = argv[i], *v = argv[i + 1];
    if (!strcmp(k, "--rounds")) opt.rounds = atoi(v);
    else if (!strcmp(k, "--warmup")) opt.warmup = atoi(v);
    else if (!strcmp(k, "--cpu")) opt.cpu = atoi(v);
    else if (!strcmp(k, "--driver-cpu")) opt.driverCpu = atoi(v);
    else if (!strcmp(k, "--hold-ms")) opt.holdMs = atoi(v);
    else if (!strcmp(k, "--kr")) opt.exe[KR] = v;
    else if (!strcmp(k, "--floor")) opt.exe[FLOOR] = v;
    else if (!strcmp(k, "--manifest-floor"))
      opt.exe[LOOK] = opt.exe[POLL] = opt.exe[POLLMAIN] = opt.exe[LOOK2] = opt.exe[POLL2] = v;
    else if (!strcmp(k, "--nsis")) opt.exe[NSIS] = v;
    else if (!strcmp(k, "--variant") && opt.variants < NPEERS - VARIANT) {
      opt.exe[VARIANT + opt.variants] = v;
      kPeerName[VARIANT + opt.variants++] = v;
    }
    else if (!strcmp(k, "--agent")) opt.agent = v;
    else if (!strcmp(k, "--uninst")) opt.uninst = v;
    else if (!strcmp(k, "--wineserver")) opt.lane[0].wineserver = atoi(v);
    else if (!strcmp(k, "--xvfb")) opt.lane[0].xvfb = atoi(v);
    else if (!strcmp(k, "--fifo")) opt.lane[0].fifo = v;
    else if (!strcmp(k, "--prefix2")) opt.lane[1].prefix = v;
    else if (!strcmp(k, "--display2")) opt.lane[1].display = v;
    else if (!strcmp(k, "--wineserver2")) opt.lane[1].wineserver = atoi(v);
    else if (!strcmp(k, "--xvfb2")) opt.lane[1].xvfb = atoi(v);
    else if (!strcmp(k, "--fifo2")) opt.lane[1].fifo = v;
    else if (!strcmp(k, "--raw")) opt.raw = v;
    else usage();
  }
  if (opt.rounds < 1 || opt.rounds > MAXROUNDS || opt.cpu < 0 || !opt.exe[KR] || !opt.exe[FLOOR] || !opt.exe[LOOK] ||
      !opt.exe[NSIS] || !opt.agent || !opt.uninst)
    usage();
  for (int i = 0; i < 2; ++i)
    if (!opt.lane[i].fifo || opt.lane[i].wineserver <= 0 || opt.lane[i].xvfb <= 0) usage();
  if (!opt.lane[1].prefix || !opt.lane[1].display) usage();
  if (opt.driverCpu >= 0) pin(0, opt.driverCpu);
  if (opt.raw && !(rawFile = fopen(opt.raw, "w"))) die("cannot write %s", opt.raw);
  if (rawFile) setvbuf(rawFile, NULL, _IOLBF, 0);

  sigset_t chld;
  sigemptyset(&chld);
  sigaddset(&chld, SIGCHLD);
  sigprocmask(SIG_BLOCK, &chld, NULL);
  if ((sigFd = signalfd(-1, &chld, SFD_CLOEXEC)) < 0) die("signalfd: %s", strerror(errno));
  /* Read-write, so that opening it never blocks and it never reports EOF. */
  for (int i = 0; i < 2; ++i)
    if ((opt.lane[i].fifoFd = open(opt.lane[i].fifo, O_RDWR | O_NONBLOCK | O_CLOEXEC)) < 0)
      die("cannot open %s: %s", opt.lane[i].fifo, strerror(errno));

  if (!(dpy = XOpenDisplay(NULL))) die("cannot open the display");
  XSetErrorHandler(ignore_x_errors);
  aNetWmName = XInternAtom(dpy, "_NET_WM_NAME", False);
  aUtf8 = XInternAtom(dpy, "UTF8_STRING", False);
  XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
  XSync(dpy, False);

  for (int i = 0; i < 2; ++i) start_agent(&opt.lane[i]);
  calibrate();
  for (int i = 0; i < opt.warmup; ++i) round_of(-1);
  memset(value, 0, sizeof value);
  for (int r = 0; r < opt.rounds; ++r) {
    round_of(r);
    fprintf(stderr, "round %d of %d done\n", r + 1, opt.rounds);
  }
  calibrate();
  for (int i = 0; i < 2; ++i) stop_agent(&opt.lane[i]);
  table();
  return 0;
}
