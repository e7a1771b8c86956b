/* Presses Ctrl-C on a program as a console user does: the program runs on
 * a console shared with this host, and the event goes to every process on
 * it (this host lets it pass).
 *
 *   windows_ctrl_c.exe TIMES WATCH BYTES INPUT ERR PROGRAM [ARG...]
 *
 * PROGRAM's standard input is a pipe fed with the file INPUT ("-" for none)
 * that stays open until PROGRAM ends; its standard error goes to the file
 * ERR, its standard output to NUL. The host waits (at most 60 s) until a
 * file matching WATCH (a wildcard name) holds BYTES bytes or more, then
 * sends Ctrl-C TIMES times, and waits at most 30 s for PROGRAM to end. It
 * prints "exit N", PROGRAM's exit status, and exits 0; 1 when the file did
 * not grow or PROGRAM did not end (it is then ended); 2 on a setup failure.
 *
 * The host takes a console of its own first: Ctrl-C reaches every process
 * on a console, and a program run without one (as under a headless Wine)
 * has no console to send it on. */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static BOOL WINAPI LetPass(DWORD event) {
  (void)event;
  return TRUE; /* the host goes on; PROGRAM handles the event */
}

/* Appends ARG to LINE quoted as the C runtime's command-line parser
 * reads it back. */
static void AppendArgument(char* line, size_t size, const char* arg) {
  size_t n = strlen(line);
  const size_t end = size - 4; /* room for a quote, its backslash and the closing quote */
  if (n > 0 && n < end) line[n++] = ' ';
  if (n < end) line[n++] = '"';
  for (const char* c = arg; n < end; ++c) {
    const size_t slashes = strspn(c, "\\");
    c += slashes;
    /* Backslashes are doubled before a quote and before the closing one. */
    const size_t written = *c == '"' ? 2 * slashes + 1 : *c == '\0' ? 2 * slashes : slashes;
    for (size_t i = 0; i < written && n < end; ++i) line[n++] = '\\';
    if (*c == '\0') break;
    line[n++] = *c;
  }
  line[n++] = '"';
  line[n] = '\0';
}

static LONGLONG WatchedSize(const char* pattern) {
  WIN32_FIND_DATAA found;
  const HANDLE search = FindFirstFileA(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return -1;
  LONGLONG largest = -1;
  do {
    const LONGLONG size = ((LONGLONG)found.nFileSizeHigh << 32) | found.nFileSizeLow;
    if (size > largest) largest = size;
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return largest;
}

struct Feed {
  HANDLE from; /* the INPUT file, or INVALID_HANDLE_VALUE */
  HANDLE to;   /* the pipe's writing end */
};

static DWORD WINAPI FeedInput(void* arg) {
  struct Feed* feed = arg;
  char buffer[1 << 16];
  DWORD n = 0, written = 0;
  while (feed->from != INVALID_HANDLE_VALUE &&
         ReadFile(feed->from, buffer, sizeof buffer, &n, NULL) && n > 0) {
    if (!WriteFile(feed->to, buffer, n, &written, NULL)) break; /* PROGRAM stopped reading */
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 7) {
    fprintf(stderr, "usage: windows_ctrl_c TIMES WATCH BYTES INPUT ERR PROGRAM [ARG...]\n");
    return 2;
  }
  const int times = atoi(argv[1]);
  const char* watch = argv[2];
  const LONGLONG bytes = _atoi64(argv[3]);
  static char line[32768];
  for (int i = 6; i < argc; ++i) AppendArgument(line, sizeof line, argv[i]);

  FreeConsole();
  if (!AllocConsole()) {
    fprintf(stderr, "windows_ctrl_c: no console: error %lu\n", GetLastError());
    return 2;
  }
  SetConsoleCtrlHandler(LetPass, TRUE);

  SECURITY_ATTRIBUTES inherited = {sizeof inherited, NULL, TRUE};
  HANDLE input = INVALID_HANDLE_VALUE, toProgram = NULL;
  struct Feed feed = {INVALID_HANDLE_VALUE, NULL};
  if (!CreatePipe(&input, &toProgram, &inherited, 0) ||
      !SetHandleInformation(toProgram, HANDLE_FLAG_INHERIT, 0)) {
    fprintf(stderr, "windows_ctrl_c: no pipe: error %lu\n", GetLastError());
    return 2;
  }
  if (strcmp(argv[4], "-") != 0) {
    feed.from = CreateFileA(argv[4], GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (feed.from == INVALID_HANDLE_VALUE) {
      fprintf(stderr, "windows_ctrl_c: cannot open %s: error %lu\n", argv[4], GetLastError());
      return 2;
    }
  }
  feed.to = toProgram;
  const HANDLE output =
      CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &inherited, OPEN_EXISTING, 0, NULL);
  const HANDLE errors =
      CreateFileA(argv[5], GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS, 0, NULL);
  if (output == INVALID_HANDLE_VALUE || errors == INVALID_HANDLE_VALUE) {
    fprintf(stderr, "windows_ctrl_c: cannot open NUL or %s: error %lu\n", argv[5], GetLastError());
    return 2;
  }

  STARTUPINFOA start;
  memset(&start, 0, sizeof start);
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = input;
  start.hStdOutput = output;
  start.hStdError = errors;
  PROCESS_INFORMATION program;
  if (!CreateProcessA(NULL, line, NULL, NULL, TRUE, 0, NULL, NULL, &start, &program)) {
    fprintf(stderr, "windows_ctrl_c: cannot start %s: error %lu\n", argv[6], GetLastError());
    return 2;
  }
  CloseHandle(input);
  CloseHandle(output);
  CloseHandle(errors);
  const HANDLE feeder = CreateThread(NULL, 0, FeedInput, &feed, 0, NULL);

  int result = 0;
  int waited = 0;
  while (WatchedSize(watch) < bytes && waited < 6000 &&
         WaitForSingleObject(program.hProcess, 10) == WAIT_TIMEOUT) {
    ++waited;
  }
  if (WatchedSize(watch) < bytes) {
    fprintf(stderr, "windows_ctrl_c: %s did not reach %lld bytes\n", watch, bytes);
    result = 1;
  }
  for (int i = 0; i < times; ++i) {
    if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) {
      fprintf(stderr, "windows_ctrl_c: Ctrl-C not sent: error %lu\n", GetLastError());
      result = 1;
    }
  }
  if (WaitForSingleObject(program.hProcess, 30000) != WAIT_OBJECT_0) {
    fprintf(stderr, "windows_ctrl_c: %s did not end within 30 s of Ctrl-C\n", argv[6]);
    TerminateProcess(program.hProcess, 1);
    WaitForSingleObject(program.hProcess, 5000);
    result = 1;
  }
  DWORD status = 0;
  GetExitCodeProcess(program.hProcess, &status);
  printf("exit %lu\n", status);
  /* PROGRAM has ended: a write the feeder still waits on fails. */
  WaitForSingleObject(feeder, 5000);
  CloseHandle(toProgram);
  return result;
}
