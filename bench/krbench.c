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
 *   - the uninstaller's first and last instruction: the moments it writes
 *     with its "s" and "e" on the FIFO, on the agent's clock;
 *   - processor time: /proc schedstat of the program's threads, the
 *     wineserver and Xvfb while the stand-in uninstallers stay, over a span
 *     that begins once both programs of a pair wait: each uninstaller stays
 *     until the driver writes to its lane's second FIFO at the span's end;
 *   - peak memory: VmHWM of the program's process at the dialog, and in
 *     the wait once the program has read its uninstaller's image (its
 *     rchar in /proc/PID/io has reached the image's size) and has waited
 *     `holdMs`, the uninstaller then released.
 * Each figure with a target is taken from two programs run side by side,
 * each in a lane of its own (a prefix with its own wineserver, Xvfb, agent
 * and FIFO, pinned to a processor of its own), started at the same moment,
 * and once more with the lanes swapped: one after the other they would
 * meet a machine whose speed swings by half from one second to the next,
 * where side by side both meet the same. The key tree runs one program
 * after the other in the first lane.
 * The agent, a Win32 program in the lane's prefix, seeds the product's
 * files and keys, clicks Yes and checks that each run did the whole job.
 */
#define _GNU_SOURCE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <math.h>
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
/* KRBIG is the program with the padded stand-in uninstaller. */
enum { FLOOR, LOOK, POLL, POLLMAIN, KR, NSIS, LOOK2, POLL2, KRBIG, VARIANT, MAXVARIANTS = 4,
       NPEERS = VARIANT + MAXVARIANTS };
/* MEMWAIT: the uninstaller held, its image read, the memory taken. */
enum { QUICK, TREE, HOLD, MEMWAIT, NKINDS };
enum { M_SHOW, M_EXIT, M_START, M_END, M_CPU, M_TREE, M_HWM, NMETRICS };
/* The pairs run side by side, each side in the other lane once a round:
 * the first side is measured against the second. */
enum {
  P_LOOK,     /* the program beside the manifest floor: start, memory */
  P_LOOK2,    /* the manifest floor beside itself: the control */
  P_POLL,     /* the program beside the poll floor: the exit */
  P_POLL2,    /* the poll floor beside itself */
  P_BARE,     /* the program beside the bare floor */
  P_NSIS,     /* the NSIS peer beside the bare floor */
  P_MAIN,     /* the program beside the poll with the process made first */
  P_BIG,      /* the program with the padded uninstaller beside it with the plain one */
  P_VARIANT,  /* each variant beside the program */
  NPAIRS = P_VARIANT + MAXVARIANTS
};
/* The waits: the program beside the poll floor, the poll floor beside
 * itself, the NSIS peer beside the bare floor's blocking wait (the base). */
enum { H_POLL, H_POLL2, H_BASE, NHOLDS };

static const char* kPeerName[NPEERS] = {"bare floor",   "manifest floor",       "poll floor",
                                        "poll floor --poll-main", "KestalRemove", "NSIS peer",
                                        "manifest floor again",   "poll floor again",
                                        "KestalRemove with the padded uninstaller"};
static const char* const kKindName[NKINDS] = {"quick", "tree", "hold", "memwait"};

/* A lane: a prefix with its own wineserver, Xvfb, agent and FIFOs. The
 * second lane runs the waits side by side with the first: two programs
 * waiting at the same moment on the same processor meet the same machine,
 * whose speed swings by half from one second to the next. */
#define MAXWIN 512
struct lane {
  const char *prefix, *display; /* NULL: the environment's */
  const char *fifo, *release;   /* the uninstaller's marks; its release */
  int cpu;                      /* of its Wine processes and Xvfb */
  pid_t wineserver, xvfb, agentPid;
  int fifoFd, releaseFd;
  FILE *in, *out;
  long long clockOffset; /* this clock minus the agent's */
  Display* dpy;
  struct {
    Window w;
    int mapped, named;
  } win[MAXWIN];
  int nwin;
};

struct options {
  int rounds, warmup, driverCpu, holdMs, variants;
  const char *exe[NPEERS], *agent, *uninst, *uninstBig, *raw;
  long long uninstBytes, uninstBigBytes; /* the images' sizes */
  struct lane lane[2];
};
static struct options opt;

static Atom aNetWmName, aUtf8;
static int sigFd = -1;
static FILE* rawFile;

#define MAXROUNDS 64
/* The tree, one program after the other in the first lane. */
static double value[MAXROUNDS][NPEERS][NMETRICS];
/* Each pair's sides (mean of both lane orders) and the ratio of the first
 * to the second (geometric mean of both orders). */
static double pairValue[MAXROUNDS][NPAIRS][2][NMETRICS], pairRatio[MAXROUNDS][NPAIRS][NMETRICS];
/* Each wait's processor share, its sides the same way. */
static double holdValue[MAXROUNDS][NHOLDS][2];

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
  if (cpu < 0) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  if (sched_setaffinity(pid, sizeof set, &set) != 0) die("cannot pin to CPU %d: %s", cpu, strerror(errno));
}

/* ---- the agent ---------------------------------------------------------- */

/* Every thread of `pid` on processor `cpu`. */
static void pin_all(pid_t pid, int cpu) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/task", (int)pid);
  DIR* d = opendir(path);
  if (!d) die("no %s", path);
  struct dirent* e;
  while ((e = readdir(d)))
    if (e->d_name[0] != '.') pin((pid_t)atoi(e->d_name), cpu);
  closedir(d);
}

/* The waits run side by side on one processor: the second lane's server
 * and Xvfb join the first's there, and go back after. */
static void share_processor(int shared) {
  const int cpu = shared ? opt.lane[0].cpu : opt.lane[1].cpu;
  pin_all(opt.lane[1].wineserver, cpu);
  pin_all(opt.lane[1].xvfb, cpu);
}

/* In a child about to run Wine: the lane's prefix, display and processor. */
static void enter_lane(const struct lane* l, int cpu) {
  pin(0, cpu);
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
    enter_lane(l, l->cpu);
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

/* The slowest answer, for the raw file: how far from its limit. */
static long long slowestAnswer;
static char slowestCommand[32];

/* Sends one command and returns the answer line (static buffer). */
static const char* agent(struct lane* l, const char* command) {
  static char line[256];
  const long long sent = now_ns();
  fprintf(l->in, "%s\n", command);
  fflush(l->in);
  struct pollfd p = {fileno(l->out), POLLIN, 0};
  if (poll(&p, 1, 60000) <= 0 || !fgets(line, sizeof line, l->out)) die("the agent did not answer %s", command);
  line[strcspn(line, "\r\n")] = 0;
  if (now_ns() - sent > slowestAnswer) {
    slowestAnswer = now_ns() - sent;
    snprintf(slowestCommand, sizeof slowestCommand, "%s", command);
  }
  return line;
}

static void agent_ok(struct lane* l, const char* command, const char* expect, const char* what) {
  const char* answer = agent(l, command);
  if (strcmp(answer, expect) != 0) die("%s: %s", what, answer);
}

/* The offset of the agent's counter, from the exchange with the shortest
 * round trip; its error is at most half that round trip. */
static void calibrate(struct lane* l) {
  long long best = -1;
  for (int i = 0; i < 30; ++i) {
    const long long a = now_ns();
    const char* answer = agent(l, "clock");
    const long long b = now_ns();
    long long theirs;
    if (sscanf(answer, "clock %lld", &theirs) != 1) die("clock: %s", answer);
    if (best < 0 || b - a < best) {
      best = b - a;
      l->clockOffset = (a + b) / 2 - theirs;
    }
  }
  if (rawFile)
    fprintf(rawFile, "# lane %d: clock offset %lld ns, round trip %lld ns\n", (int)(l - opt.lane), l->clockOffset,
            best);
}

/* ---- X ------------------------------------------------------------------ */

static int ignore_x_errors(Display* d, XErrorEvent* e) {
  (void)d;
  (void)e;
  return 0; /* windows come and go under us */
}

static int is_warning(Display* dpy, Window w) {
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

static int slot(struct lane* l, Window w) {
  for (int i = 0; i < l->nwin; ++i)
    if (l->win[i].w == w) return i;
  if (l->nwin == MAXWIN) return -1;
  l->win[l->nwin].w = w;
  l->win[l->nwin].mapped = l->win[l->nwin].named = 0;
  return l->nwin++;
}

static void open_display(struct lane* l) {
  if (!(l->dpy = XOpenDisplay(l->display))) die("cannot open the display %s", l->display ? l->display : "");
  XSelectInput(l->dpy, DefaultRootWindow(l->dpy), SubstructureNotifyMask);
  XSync(l->dpy, False);
}

static void drain_x(struct lane* l) {
  XSync(l->dpy, False);
  while (XPending(l->dpy)) {
    XEvent ev;
    XNextEvent(l->dpy, &ev);
  }
  l->nwin = 0;
}

/* Handles the queued events; returns 1 once the dialog is on screen. */
static int x_events(struct lane* l) {
  Display* dpy = l->dpy;
  int shown = 0;
  while (XPending(dpy)) {
    XEvent ev;
    XNextEvent(dpy, &ev);
    int i;
    switch (ev.type) {
      case CreateNotify:
        if (ev.xcreatewindow.parent != DefaultRootWindow(dpy)) break;
        XSelectInput(dpy, ev.xcreatewindow.window, PropertyChangeMask);
        if ((i = slot(l, ev.xcreatewindow.window)) >= 0) l->win[i].named = is_warning(dpy, l->win[i].w);
        break;
      case MapNotify:
        if ((i = slot(l, ev.xmap.window)) < 0) break;
        l->win[i].mapped = 1;
        if (!l->win[i].named) l->win[i].named = is_warning(dpy, l->win[i].w);
        shown |= l->win[i].named;
        break;
      case UnmapNotify:
        if ((i = slot(l, ev.xunmap.window)) >= 0) l->win[i].mapped = 0;
        break;
      case PropertyNotify:
        if (ev.xproperty.atom != XA_WM_NAME && ev.xproperty.atom != aNetWmName) break;
        if ((i = slot(l, ev.xproperty.window)) < 0) break;
        l->win[i].named = is_warning(dpy, l->win[i].w);
        shown |= l->win[i].named && l->win[i].mapped;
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

/* Bytes `pid` has read with read() and its kind, Wine's ReadFile among
 * them; -1 when it cannot be told. */
static long long read_bytes(pid_t pid) {
  char path[64], line[128];
  long long n = -1;
  snprintf(path, sizeof path, "/proc/%d/io", (int)pid);
  FILE* f = fopen(path, "r");
  if (!f) return -1;
  while (fgets(line, sizeof line, f))
    if (strncmp(line, "rchar:", 6) == 0) n = atoll(line + 6);
  fclose(f);
  return n;
}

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

static pid_t launch(int peer, int kind, const struct lane* l) {
  const char* argv[6] = {"wine", opt.exe[peer], NULL, NULL, NULL, NULL};
  if (peer != NSIS) {
    argv[2] = peer == KRBIG ? opt.uninstBig : opt.uninst;
    argv[3] = "/bench";
    if (peer == POLL || peer == POLL2) argv[4] = "--poll";
    if (peer == POLLMAIN) argv[4] = "--poll-main";
  }
  pid_t pid = fork();
  if (pid < 0) die("fork: %s", strerror(errno));
  if (pid == 0) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, NULL);
    /* Side by side, the waits share the first lane's processor. */
    enter_lane(l, kind == HOLD ? opt.lane[0].cpu : l->cpu);
    const int held = kind == HOLD || kind == MEMWAIT;
    /* The quick runs mark the uninstaller's start and end too; only the
     * waits hold it until it is released. */
    if (kind != TREE) setenv("KR_BENCH_FIFO", l->fifo, 1);
    if (held) setenv("KR_BENCH_RELEASE", l->release, 1);
    execvp("wine", (char* const*)argv);
    _exit(127);
  }
  return pid;
}

/* Takes the SIGCHLD that woke the poll; waitpid tells whose it was. */
static void drain_signal(void) {
  struct signalfd_siginfo si;
  (void)!read(sigFd, &si, sizeof si);
}

/* What one run in one lane gave. */
struct outcome {
  double show, exit, start, end, hwm, cpu;
};

/* A mark of the stand-in uninstaller: "s" or "e", a space, the moment it
 * was written (the performance counter in ns, 20 digits) and a newline, in
 * one write of this size, so a read takes it whole. */
#define MARK_SIZE 23

/* The lanes named in `mask`, for a message. */
static const char* names(unsigned mask, int n, const int* peer) {
  static char buf[256];
  buf[0] = 0;
  for (int i = 0; i < n; ++i)
    if (mask & 1u << i)
      snprintf(buf + strlen(buf), sizeof buf - strlen(buf), "%s%s (lane %d)", buf[0] ? ", " : "",
               kPeerName[peer[i]], i);
  return buf;
}

/* Runs `peer[i]` in lane i, i < n, all started at once: waits for each
 * dialog, clicks Yes in each and waits for each to end. A wait (HOLD) is
 * read over a span that begins once every uninstaller has marked its start
 * and ends `holdMs` later, when the driver releases them all. */
static void run_lanes(int round, int n, const int* peer, int kind, struct outcome* out) {
  pid_t pid[2];
  long long t0[2], shown[2] = {0, 0}, yes[2], from[2] = {0, 0}, to[2] = {0, 0}, ended[2] = {0, 0};
  long hwm[2];
  char comm[2][64] = {"?", "?"};
  struct cpu_parts cpuFrom[2], cpuTo[2];
  long long spanFrom = 0, spanTo = 0;
  const unsigned all = (1u << n) - 1;
  for (int i = 0; i < n; ++i) {
    agent_ok(&opt.lane[i], kind == TREE ? "seed tree" : "seed small", "ok", "seeding");
    drain_x(&opt.lane[i]);
  }
  for (int i = 0; i < n; ++i) {
    t0[i] = now_ns();
    pid[i] = launch(peer[i], kind, &opt.lane[i]);
  }
  /* The dialogs, then Yes in each: one is clicked while the other waits
   * at its dialog, in the other order when the lanes are swapped. */
  unsigned state = 0, exited = 0, started = 0, stopped = 0;
  const long long until = now_ns() + 60000000000LL;
  while (state != all) {
    struct pollfd p[3] = {{sigFd, POLLIN, 0}};
    for (int i = 0; i < n; ++i) p[1 + i] = (struct pollfd){ConnectionNumber(opt.lane[i].dpy), POLLIN, 0};
    const long long left = (until - now_ns()) / 1000000LL;
    if (left <= 0) die("no \"Warning\" dialog within 60 s: %s", names(all & ~state, n, peer));
    if (poll(p, 1 + n, (int)left) < 0 && errno != EINTR) die("poll: %s", strerror(errno));
    const long long t = now_ns();
    /* Read whatever X sent, or the socket stays readable and this spins. */
    for (int i = 0; i < n; ++i)
      if (x_events(&opt.lane[i]) && !(state & 1u << i)) {
        shown[i] = t;
        state |= 1u << i;
      }
    if (p[0].revents & POLLIN) drain_signal();
    for (int i = 0; i < n; ++i) {
      int status;
      if (waitpid(pid[i], &status, WNOHANG) == pid[i]) die("%s: exited without its dialog", kPeerName[peer[i]]);
    }
  }
  for (int i = 0; i < n; ++i) {
    agent_ok(&opt.lane[i], "find", "ready", kPeerName[peer[i]]);
    hwm[i] = vm_hwm_kb(pid[i], comm[i], sizeof comm[i]);
  }
  for (int i = 0; i < n; ++i) {
    const char* answer = agent(&opt.lane[i], "yes");
    if (sscanf(answer, "yes %lld", &yes[i]) != 1) die("%s: %s", kPeerName[peer[i]], answer);
    yes[i] += opt.lane[i].clockOffset;
  }
  /* The marks and the ends come by different paths, so the order in which
   * they are read is not the order in which they happened: each mark
   * carries its own moment, and the order is judged from what must come
   * first. An uninstaller marks its end before it exits, and its program
   * ends after that: so which programs have ended is asked before the FIFOs
   * are read, and every mark written before its program ended is read in
   * that wake-up. A mark read in a later one was written after its program
   * had ended. The ended are reaped after the reads, so that their
   * processor time can still be read. */
  long long releaseAt = 0; /* a wait's span ends then */
  int released = 0;
  const int held = kind == HOLD || kind == MEMWAIT;
  const long long readUntil = now_ns() + 60000000000LL;
  while (exited != all) {
    struct pollfd p[3] = {{sigFd, POLLIN, 0}};
    for (int i = 0; i < n; ++i) p[1 + i] = (struct pollfd){opt.lane[i].fifoFd, POLLIN, 0};
    long long wait = 60000;
    if (releaseAt) {
      wait = (releaseAt - now_ns() + 999999) / 1000000;
      if (wait < 0) wait = 0;
      /* Past the span, still reading the image: looked at again soon. */
      if (kind == MEMWAIT && wait == 0) wait = 5;
    }
    const int ready = poll(p, 1 + n, (int)wait);
    if (ready < 0 && errno != EINTR) die("poll: %s", strerror(errno));
    const long long t = now_ns();
    if (ready == 0 && !releaseAt)
      die("nothing for 60 s: %s did not end (marked start: %s; end: %s)", names(all & ~exited, n, peer),
          started ? names(started, n, peer) : "none", stopped ? names(stopped, n, peer) : "none");
    if (p[0].revents & POLLIN) drain_signal();
    unsigned endedNow = 0;
    for (int i = 0; i < n; ++i) {
      int status;
      if (waitpid(opt.lane[i].agentPid, &status, WNOHANG) == opt.lane[i].agentPid) die("the agent ended");
      siginfo_t info = {0};
      if (!(exited & 1u << i) && waitid(P_PID, (id_t)pid[i], &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
          info.si_pid == pid[i])
        endedNow |= 1u << i;
    }
    /* Its uninstaller is held until the release: a program that ended
     * before did not wait for it. */
    if (held && !released && endedNow)
      die("%s ended while its uninstaller still ran", names(endedNow, n, peer));
    int imagesRead = 1;
    if (kind == MEMWAIT && releaseAt && t >= releaseAt) {
      for (int j = 0; j < n; ++j)
        if (read_bytes(pid[j]) < (peer[j] == KRBIG ? opt.uninstBigBytes : opt.uninstBytes)) imagesRead = 0;
      if (!imagesRead && t > readUntil) die("%s: the image was not read within 60 s", names(all, n, peer));
    }
    if (releaseAt && t >= releaseAt && imagesRead) {
      for (int j = 0; j < n; ++j) cpuTo[j] = cpu_parts(pid[j], &opt.lane[j]);
      if (kind == MEMWAIT)
        for (int j = 0; j < n; ++j) hwm[j] = vm_hwm_kb(pid[j], comm[j], sizeof comm[j]);
      spanTo = now_ns();
      for (int j = 0; j < n; ++j)
        if (write(opt.lane[j].releaseFd, "r", 1) != 1) die("cannot release lane %d: %s", j, strerror(errno));
      releaseAt = 0;
      released = 1;
    }
    for (int i = 0; i < n; ++i) {
      char m[MARK_SIZE + 1];
      ssize_t got;
      while ((got = read(opt.lane[i].fifoFd, m, MARK_SIZE)) > 0) {
        long long at;
        m[got] = 0;
        if (got != MARK_SIZE || (m[0] != 's' && m[0] != 'e') || sscanf(m + 1, "%lld", &at) != 1)
          die("%s: a broken mark \"%s\"", kPeerName[peer[i]], m);
        at += opt.lane[i].clockOffset;
        if (exited & 1u << i)
          die("%s: its uninstaller marked \"%c\" after the program had ended", kPeerName[peer[i]], m[0]);
        if (m[0] == 's') {
          if (started & 1u << i) die("%s: a second uninstaller started", kPeerName[peer[i]]);
          from[i] = at;
          started |= 1u << i;
          /* All wait from here on; each uninstaller stays until released. */
          if (held && started == all) {
            for (int j = 0; j < n; ++j) cpuFrom[j] = cpu_parts(pid[j], &opt.lane[j]);
            spanFrom = now_ns();
            releaseAt = spanFrom + opt.holdMs * 1000000LL;
          }
        } else {
          if (!(started & 1u << i) || stopped & 1u << i)
            die("%s: an uninstaller's end without its start", kPeerName[peer[i]]);
          if (held && !released) die("%s: the uninstaller ended before it was released", kPeerName[peer[i]]);
          to[i] = at;
          stopped |= 1u << i;
        }
      }
    }
    for (int i = 0; i < n; ++i) {
      if (!(endedNow & 1u << i)) continue;
      int status;
      (void)waitpid(pid[i], &status, 0);
      if (kind != TREE && !(stopped & 1u << i))
        die("%s ended before its uninstaller marked its %s", kPeerName[peer[i]],
            started & 1u << i ? "end" : "start");
      ended[i] = t;
      exited |= 1u << i;
    }
  }
  if (kind == HOLD && spanTo <= spanFrom) die("%s: no common wait", kPeerName[peer[0]]);
  for (int i = 0; i < n; ++i) {
    agent_ok(&opt.lane[i], "check", "ok", kPeerName[peer[i]]);
    struct outcome* o = &out[i];
    o->show = (double)(shown[i] - t0[i]) / 1e6;
    o->exit = (double)(ended[i] - yes[i]) / 1e6;
    o->start = from[i] ? (double)(from[i] - yes[i]) / 1e6 : 0.0;
    o->end = to[i] ? (double)(ended[i] - to[i]) / 1e6 : 0.0;
    o->hwm = (double)hwm[i];
    o->cpu = kind == HOLD ? (double)(cpu_sum(cpuTo[i]) - cpu_sum(cpuFrom[i])) / (double)(spanTo - spanFrom) : 0.0;
    if (rawFile) {
      fprintf(rawFile, "%d %s lane=%d %s", round, kKindName[kind], i, kPeerName[peer[i]]);
      if (n == 2) fprintf(rawFile, " beside=\"%s\"", kPeerName[peer[1 - i]]);
      fprintf(rawFile, " comm=%s show_ms=%.3f exit_ms=%.3f start_ms=%.3f end_ms=%.3f hwm_kb=%ld", comm[i], o->show,
              o->exit, o->start, o->end, hwm[i]);
      if (kind == HOLD)
        fprintf(rawFile, " cpu=%.5f cpu_program_ms=%.3f cpu_server_ms=%.3f cpu_x_ms=%.3f span_ms=%.3f", o->cpu,
                (double)(cpuTo[i].program - cpuFrom[i].program) / 1e6,
                (double)(cpuTo[i].server - cpuFrom[i].server) / 1e6, (double)(cpuTo[i].x - cpuFrom[i].x) / 1e6,
                (double)(spanTo - spanFrom) / 1e6);
      fprintf(rawFile, "\n");
    }
  }
}

static void set_metrics(double* v, const struct outcome* o) {
  v[M_SHOW] = o->show;
  v[M_EXIT] = o->exit;
  v[M_START] = o->start;
  v[M_END] = o->end;
  v[M_HWM] = o->hwm;
  v[M_CPU] = o->cpu;
}

/* `a` beside `b`, then with the lanes swapped. */
static void run_pair(int round, int a, int b, int kind, struct outcome ab[2], struct outcome ba[2]) {
  const int first[2] = {a, b}, second[2] = {b, a};
  run_lanes(round, 2, first, kind, ab);
  run_lanes(round, 2, second, kind, ba);
}

static void quick_pair(int round, int pair, int a, int b, int kind) {
  struct outcome ab[2], ba[2];
  run_pair(round, a, b, kind, ab, ba);
  if (round < 0) return;
  double va[2][NMETRICS], vb[2][NMETRICS];
  set_metrics(va[0], &ab[0]);
  set_metrics(vb[0], &ab[1]);
  set_metrics(va[1], &ba[1]);
  set_metrics(vb[1], &ba[0]);
  for (int m = 0; m < NMETRICS; ++m) {
    pairValue[round][pair][0][m] = (va[0][m] + va[1][m]) / 2;
    pairValue[round][pair][1][m] = (vb[0][m] + vb[1][m]) / 2;
    pairRatio[round][pair][m] = sqrt((va[0][m] / vb[0][m]) * (va[1][m] / vb[1][m]));
  }
}

static void hold_pair(int round, int hold, int a, int b) {
  struct outcome ab[2], ba[2];
  run_pair(round, a, b, HOLD, ab, ba);
  if (round < 0) return;
  holdValue[round][hold][0] = (ab[0].cpu + ba[1].cpu) / 2;
  holdValue[round][hold][1] = (ab[1].cpu + ba[0].cpu) / 2;
}

static void tree_run(int round, int peer) {
  struct outcome o;
  run_lanes(round, 1, &peer, TREE, &o);
  if (round >= 0) value[round][peer][M_TREE] = o.exit;
}

/* The same sequence every run, so that two runs are measured alike. */
static unsigned next_random(void) {
  static unsigned long long state = 0x2545F4914F6CDD1DULL;
  state = state * 6364136223846793005ULL + 1442695040888963407ULL;
  return (unsigned)(state >> 33);
}

/* A new order each round: a fixed rotation would keep each run after the
 * same one, and what a run leaves behind (the server saving the registry,
 * X cleaning up) would always fall on the same next one. */
static void shuffle(int* xs, int n) {
  for (int i = n - 1; i > 0; --i) {
    const int j = (int)(next_random() % (unsigned)(i + 1)), t = xs[i];
    xs[i] = xs[j];
    xs[j] = t;
  }
}

static void round_of(int round) {
  static const int pairs[P_VARIANT][2] = {{KR, LOOK},  {LOOK2, LOOK}, {KR, POLL},     {POLL2, POLL},
                                          {KR, FLOOR}, {NSIS, FLOOR}, {KR, POLLMAIN}, {KRBIG, KR}};
  static const int holds[NHOLDS][2] = {{KR, POLL}, {POLL2, POLL}, {NSIS, FLOOR}};
  int order[NPAIRS];
  const int n = P_VARIANT + opt.variants;
  for (int i = 0; i < n; ++i) order[i] = i;
  shuffle(order, n);
  for (int i = 0; i < n; ++i) {
    const int p = order[i];
    if (p < P_VARIANT)
      quick_pair(round, p, pairs[p][0], pairs[p][1], p == P_BIG ? MEMWAIT : QUICK);
    else
      quick_pair(round, p, VARIANT + (p - P_VARIANT), KR, QUICK);
  }
  int tree[] = {FLOOR, POLL, KR, NSIS};
  shuffle(tree, 4);
  for (int i = 0; i < 4; ++i) tree_run(round, tree[i]);
  int hold[NHOLDS] = {H_POLL, H_POLL2, H_BASE};
  shuffle(hold, NHOLDS);
  share_processor(1);
  for (int i = 0; i < NHOLDS; ++i) hold_pair(round, hold[i], holds[hold[i]][0], holds[hold[i]][1]);
  share_processor(0);
}

/* ---- figures ------------------------------------------------------------ */

static int cmp(const void* a, const void* b) {
  const double x = *(const double*)a, y = *(const double*)b;
  return x < y ? -1 : x > y;
}

/* The median of xs[0..n), which it sorts; the extremes on request. */
static double median(double* xs, int n, double* lo, double* hi) {
  qsort(xs, (size_t)n, sizeof *xs, cmp);
  if (lo) *lo = xs[0];
  if (hi) *hi = xs[n - 1];
  return n % 2 ? xs[n / 2] : (xs[n / 2 - 1] + xs[n / 2]) / 2;
}

#define MEDIAN_OF(expr, lo, hi)                               \
  ({                                                          \
    double xs_[MAXROUNDS];                                    \
    for (int r = 0; r < opt.rounds; ++r) xs_[r] = (expr);     \
    median(xs_, opt.rounds, lo, hi);                          \
  })

static double side(int pair, int s, int m) { return MEDIAN_OF(pairValue[r][pair][s][m], NULL, NULL); }
static double ratio(int pair, int m, double* lo, double* hi) { return MEDIAN_OF(pairRatio[r][pair][m], lo, hi); }
/* Across pairs: the first side of `pa` against the second of `pb`. */
static double across(int pa, int pb, int m) {
  return MEDIAN_OF(pairValue[r][pa][0][m] / pairValue[r][pb][1][m], NULL, NULL);
}

/* A wait's processor share above the blocking wait of the bare floor. */
static double above(int hold, int s) {
  return MEDIAN_OF(holdValue[r][hold][s] - holdValue[r][H_BASE][1], NULL, NULL);
}
static double above_ratio(int hold, double* lo, double* hi) {
  return MEDIAN_OF((holdValue[r][hold][0] - holdValue[r][H_BASE][1]) /
                       (holdValue[r][hold][1] - holdValue[r][H_BASE][1]),
                   lo, hi);
}
static double above_poll(int hold, int s) {
  return MEDIAN_OF((holdValue[r][hold][s] - holdValue[r][H_BASE][1]) /
                       (holdValue[r][H_POLL][1] - holdValue[r][H_BASE][1]),
                   NULL, NULL);
}

static double tree_value(int peer) { return MEDIAN_OF(value[r][peer][M_TREE], NULL, NULL); }
static double tree_ratio(int peer, int ref) {
  return MEDIAN_OF(value[r][peer][M_TREE] / value[r][ref][M_TREE], NULL, NULL);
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

static int targets, unmet;

static const char* verdict(double ratio, double limit) {
  ++targets;
  if (ratio <= limit) return "met";
  ++unmet;
  return "**not met**";
}

/* One row from the pair of the program and its floor: the floor's value
 * and the program's, their ratio with its lowest and highest round, and
 * the target (none for a limit of 0: a part of the row above); the bare
 * floor beside the program; the NSIS peer (beside the bare floor) against
 * the floor. */
static void row(const char* figure, const char* against, int pair, int m, double limit, const char* unit,
                double scale) {
  double lo, hi;
  const double r = ratio(pair, m, &lo, &hi);
  char target[64];
  if (limit > 0)
    snprintf(target, sizeof target, "≤ %.2f× %s", limit, verdict(r, limit));
  else
    snprintf(target, sizeof target, "— (a part of the row above)");
  printf("| %s | %s | %.1f %s | %.1f %s | %.3f× (rounds %.2f–%.2f×) | %s | %.1f %s | %.3f× | %.1f %s | %.2f× |\n",
         figure, against, side(pair, 1, m) / scale, unit, side(pair, 0, m) / scale, unit, r, lo, hi, target,
         side(P_BARE, 1, m) / scale, unit, ratio(P_BARE, m, NULL, NULL), side(P_NSIS, 0, m) / scale, unit,
         across(P_NSIS, pair, m));
}

static void table(void) {
  printf("| figure | measured against | that floor | KestalRemove | ratio | target | bare floor | ratio to bare "
         "| NSIS peer | NSIS ratio |\n");
  printf("|---|---|---|---|---|---|---|---|---|---|\n");
  row("launch → confirmation on screen", "manifest floor: the program's look costs the same there", P_LOOK, M_SHOW,
      1.03, "ms", 1);
  row("Yes → process exit (uninstaller exits at once)", "poll floor: the same look and the same wait", P_POLL,
      M_EXIT, 1.05, "ms", 1);
  row("… Yes → the uninstaller's first instruction", "poll floor", P_POLL, M_START, 0, "ms", 1);
  row("… the uninstaller's last instruction → process exit", "poll floor", P_POLL, M_END, 0, "ms", 1);
  {
    double lo, hi;
    const double r = above_ratio(H_POLL, &lo, &hi);
    printf("| CPU during the wait, above the bare floor's blocking wait (%.2f %% of one core) "
           "| poll floor: the plain 2 ms poll | %.2f %% | %.2f %% | %.3f× (rounds %.2f–%.2f×) | ≤ 1.00× %s "
           "| — | — | %.2f %% | %.2f× |\n",
           MEDIAN_OF(holdValue[r][H_BASE][1], NULL, NULL) * 100, above(H_POLL, 1) * 100, above(H_POLL, 0) * 100, r,
           lo, hi, verdict(r, 1.0), above(H_BASE, 0) * 100, above_poll(H_BASE, 0));
  }
  {
    const double r = tree_ratio(KR, POLL);
    printf("| Yes → exit with an 11 111-key tree under HKCU | poll floor, `RegDeleteTreeA`: the same wait, one after "
           "the other | %.1f ms | %.1f ms | %.3f× | ≤ 1.00× %s | %.1f ms | %.3f× | %.1f ms | %.2f× |\n",
           tree_value(POLL), tree_value(KR), r, verdict(r, 1.0), tree_value(FLOOR), tree_ratio(KR, FLOOR),
           tree_value(NSIS), tree_ratio(NSIS, POLL));
  }
  row("peak memory (VmHWM) at the dialog", "manifest floor", P_LOOK, M_HWM, 1.05, "MiB", 1024);
  {
    double lo, hi;
    const double r = ratio(P_BIG, M_HWM, &lo, &hi);
    printf("| peak memory in the wait, %lld MB uninstaller ÷ %lld KB uninstaller | the program with the stand-in "
           "uninstaller as built, beside it | %.1f MiB | %.1f MiB | %.3f× (rounds %.2f–%.2f×) | ≤ 1.05× %s | — | — "
           "| — | — |\n",
           opt.uninstBigBytes / (1024 * 1024), opt.uninstBytes / 1024, side(P_BIG, 1, M_HWM) / 1024,
           side(P_BIG, 0, M_HWM) / 1024, r, lo, hi, verdict(r, 1.05));
  }
  const long f = file_size(opt.exe[FLOOR]), k = file_size(opt.exe[KR]), n = file_size(opt.exe[NSIS]);
  char b1[32], b2[32], b3[32];
  printf("| stripped `.exe` | no target: the bytes as shipped | — | %s bytes | — | — | %s bytes | %.2f× | %s bytes "
         "| — |\n",
         bytes(k, b2), bytes(f, b1), (double)k / (double)f, bytes(n, b3));
  for (int v = 0; v < opt.variants; ++v) {
    const int p = P_VARIANT + v;
    double lo, hi, elo, ehi;
    const double show = ratio(p, M_SHOW, &lo, &hi), exit = ratio(p, M_EXIT, &elo, &ehi);
    printf("\nvariant %s beside the program: launch → dialog %.1f ms, %.3f× the program (rounds %.2f–%.2f×); "
           "Yes → exit %.1f ms, %.3f× (rounds %.2f–%.2f×; first instruction %.3f×, after the last %.3f×); VmHWM "
           "%.1f MiB, %.3f×; %s bytes\n",
           opt.exe[VARIANT + v], side(p, 0, M_SHOW), show, lo, hi, side(p, 0, M_EXIT), exit, elo, ehi,
           ratio(p, M_START, NULL, NULL), ratio(p, M_END, NULL, NULL), side(p, 0, M_HWM) / 1024,
           ratio(p, M_HWM, NULL, NULL), bytes(file_size(opt.exe[VARIANT + v]), b1));
  }
  printf("\nThe poll with the process created on the main thread before it begins (`--poll-main`): Yes → exit "
         "%.1f ms, the program %.3f× it (first instruction %.3f×, after the last %.3f×).\n",
         side(P_MAIN, 1, M_EXIT), ratio(P_MAIN, M_EXIT, NULL, NULL), ratio(P_MAIN, M_START, NULL, NULL),
         ratio(P_MAIN, M_END, NULL, NULL));
  {
    /* The same program beside itself: how close a ratio can come to a
     * limit and still mean it. */
    double a, b, e, f2, i, j;
    const double look = ratio(P_LOOK2, M_SHOW, &a, &b), exit2 = ratio(P_POLL2, M_EXIT, &e, &f2);
    const double cpu = above_ratio(H_POLL2, &i, &j);
    printf("\nEach floor beside itself in the same rounds, as a control (median, lowest and highest round): "
           "launch → dialog, the manifest floor %.3f× itself (%.2f–%.2f×); Yes → exit, the poll floor %.3f× "
           "itself (%.2f–%.2f×); CPU during the wait, the poll floor %.3f× itself (%.2f–%.2f×).\n",
           look, a, b, exit2, e, f2, cpu, i, j);
  }
  printf("\n%d of %d targets not met\n", unmet, targets);
}

/* ---- main --------------------------------------------------------------- */

static void usage(void) {
  fprintf(stderr,
          "usage: krbench --rounds N [--warmup N] --cpu C --cpu2 C --driver-cpu D --hold-ms MS\n"
          "               --kr EXE --floor EXE --manifest-floor EXE --nsis EXE --agent EXE --uninst WINPATH\n"
          "               --uninst-bytes N --uninst-big WINPATH --uninst-big-bytes N\n"
          "               --wineserver PID --xvfb PID --fifo PATH --release PATH [--raw FILE] [--variant EXE]...\n"
          "               --prefix2 DIR --display2 :N --wineserver2 PID --xvfb2 PID --fifo2 PATH --release2 PATH\n");
  exit(2);
}

int main(int argc, char** argv) {
  opt.holdMs = 1000;
  opt.lane[0].cpu = opt.lane[1].cpu = opt.driverCpu = -1;
  for (int i = 1; i + 1 < argc; i += 2) {
    const char *k = argv[i], *v = argv[i + 1];
    if (!strcmp(k, "--rounds")) opt.rounds = atoi(v);
    else if (!strcmp(k, "--warmup")) opt.warmup = atoi(v);
    else if (!strcmp(k, "--cpu")) opt.lane[0].cpu = atoi(v);
    else if (!strcmp(k, "--cpu2")) opt.lane[1].cpu = atoi(v);
    else if (!strcmp(k, "--driver-cpu")) opt.driverCpu = atoi(v);
    else if (!strcmp(k, "--hold-ms")) opt.holdMs = atoi(v);
    else if (!strcmp(k, "--kr")) opt.exe[KR] = opt.exe[KRBIG] = v;
    else if (!strcmp(k, "--floor")) opt.exe[FLOOR] = v;
    else if (!strcmp(k, "--manifest-floor"))
      opt.exe[LOOK] = opt.exe[POLL] = opt.exe[POLLMAIN] = opt.exe[LOOK2] = opt.exe[POLL2] = v;
    else if (!strcmp(k, "--nsis")) opt.exe[NSIS] = v;
    else if (!strcmp(k, "--variant") && opt.variants < MAXVARIANTS) {
      opt.exe[VARIANT + opt.variants] = v;
      kPeerName[VARIANT + opt.variants++] = v;
    }
    else if (!strcmp(k, "--agent")) opt.agent = v;
    else if (!strcmp(k, "--uninst")) opt.uninst = v;
    else if (!strcmp(k, "--uninst-bytes")) opt.uninstBytes = atoll(v);
    else if (!strcmp(k, "--uninst-big")) opt.uninstBig = v;
    else if (!strcmp(k, "--uninst-big-bytes")) opt.uninstBigBytes = atoll(v);
    else if (!strcmp(k, "--wineserver")) opt.lane[0].wineserver = atoi(v);
    else if (!strcmp(k, "--xvfb")) opt.lane[0].xvfb = atoi(v);
    else if (!strcmp(k, "--fifo")) opt.lane[0].fifo = v;
    else if (!strcmp(k, "--release")) opt.lane[0].release = v;
    else if (!strcmp(k, "--prefix2")) opt.lane[1].prefix = v;
    else if (!strcmp(k, "--display2")) opt.lane[1].display = v;
    else if (!strcmp(k, "--wineserver2")) opt.lane[1].wineserver = atoi(v);
    else if (!strcmp(k, "--xvfb2")) opt.lane[1].xvfb = atoi(v);
    else if (!strcmp(k, "--fifo2")) opt.lane[1].fifo = v;
    else if (!strcmp(k, "--release2")) opt.lane[1].release = v;
    else if (!strcmp(k, "--raw")) opt.raw = v;
    else usage();
  }
  if (opt.rounds < 1 || opt.rounds > MAXROUNDS || opt.lane[0].cpu < 0 || opt.lane[1].cpu < 0 || !opt.exe[KR] ||
      !opt.exe[FLOOR] || !opt.exe[LOOK] || !opt.exe[NSIS] || !opt.agent || !opt.uninst || !opt.uninstBig ||
      opt.uninstBytes <= 0 || opt.uninstBigBytes <= 0)
    usage();
  for (int i = 0; i < 2; ++i)
    if (!opt.lane[i].fifo || !opt.lane[i].release || opt.lane[i].wineserver <= 0 || opt.lane[i].xvfb <= 0) usage();
  if (!opt.lane[1].prefix || !opt.lane[1].display) usage();
  if (opt.driverCpu >= 0) pin(0, opt.driverCpu);
  if (opt.raw && !(rawFile = fopen(opt.raw, "w"))) die("cannot write %s", opt.raw);
  if (rawFile) setvbuf(rawFile, NULL, _IOLBF, 0);

  sigset_t chld;
  sigemptyset(&chld);
  sigaddset(&chld, SIGCHLD);
  sigprocmask(SIG_BLOCK, &chld, NULL);
  if ((sigFd = signalfd(-1, &chld, SFD_CLOEXEC)) < 0) die("signalfd: %s", strerror(errno));
  /* Read-write, so that opening either never blocks, neither here nor in
   * the wineserver that opens it for an uninstaller, and a read never
   * reports EOF. */
  for (int i = 0; i < 2; ++i) {
    if ((opt.lane[i].fifoFd = open(opt.lane[i].fifo, O_RDWR | O_NONBLOCK | O_CLOEXEC)) < 0)
      die("cannot open %s: %s", opt.lane[i].fifo, strerror(errno));
    if ((opt.lane[i].releaseFd = open(opt.lane[i].release, O_RDWR | O_NONBLOCK | O_CLOEXEC)) < 0)
      die("cannot open %s: %s", opt.lane[i].release, strerror(errno));
  }

  XSetErrorHandler(ignore_x_errors);
  for (int i = 0; i < 2; ++i) open_display(&opt.lane[i]);
  aNetWmName = XInternAtom(opt.lane[0].dpy, "_NET_WM_NAME", False);
  aUtf8 = XInternAtom(opt.lane[0].dpy, "UTF8_STRING", False);
  /* Atoms are the server's: the second one's may differ. */
  if (XInternAtom(opt.lane[1].dpy, "_NET_WM_NAME", False) != aNetWmName ||
      XInternAtom(opt.lane[1].dpy, "UTF8_STRING", False) != aUtf8)
    die("the two X servers name their atoms apart");

  for (int i = 0; i < 2; ++i) start_agent(&opt.lane[i]);
  for (int i = 0; i < 2; ++i) calibrate(&opt.lane[i]);
  for (int i = 0; i < opt.warmup; ++i) round_of(-1);
  for (int r = 0; r < opt.rounds; ++r) {
    round_of(r);
    fprintf(stderr, "round %d of %d done\n", r + 1, opt.rounds);
  }
  for (int i = 0; i < 2; ++i) calibrate(&opt.lane[i]);
  if (rawFile) fprintf(rawFile, "# the slowest answer of an agent: %s, %.1f ms\n", slowestCommand, slowestAnswer / 1e6);
  for (int i = 0; i < 2; ++i) stop_agent(&opt.lane[i]);
  table();
  return 0;
}
