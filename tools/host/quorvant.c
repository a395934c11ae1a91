/* quorvant: the command-line host. It reaches the library only through
 * QuorvantAPI.h and libQuorvantAPI.so, as any host program does. */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <signal.h>
#include <strings.h>
#include <stddef.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <ctype.h>

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/cms.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "QuorvantAPI.h"

static int german = 0;

static const char* say(const char* en, const char* de) { return german ? de : en; }

/* The cause of a failed system call in the language of the run: the
 * library's texts of the common causes, the system's for the others. */
static const char* causeText(int error) {
  static const struct {
    int error;
    const char* en;
    const char* de;
  } causes[] = {
      {ENOENT, "No such file or directory", "Datei oder Verzeichnis nicht gefunden"},
      {EACCES, "Permission denied", "Keine Berechtigung"},
      {EPERM, "Operation not permitted", "Die Operation ist nicht erlaubt"},
      {EISDIR, "Is a directory", "Ist ein Verzeichnis"},
      {ENOTDIR, "Not a directory", "Ist kein Verzeichnis"},
      {EEXIST, "File exists", "Die Datei existiert bereits"},
      {ENOSPC, "No space left on device", "Auf dem Gerät ist kein Speicherplatz mehr verfügbar"},
      {EDQUOT, "Disk quota exceeded", "Der zugewiesene Plattenplatz (Quota) ist überschritten"},
      {EROFS, "Read-only file system", "Das Dateisystem ist nur lesbar"},
      {EFBIG, "File too large", "Die Datei ist zu groß"},
      {ENAMETOOLONG, "File name too long", "Der Dateiname ist zu lang"},
      {ELOOP, "Too many levels of symbolic links", "Zu viele Ebenen aus symbolischen Links"},
      {EMFILE, "Too many open files", "Zu viele offene Dateien"},
      {ENOMEM, "out of memory", "zu wenig Speicher"},
      {EIO, "Input/output error", "Eingabe-/Ausgabefehler"},
  };
  size_t i;
  for (i = 0; i < sizeof causes / sizeof causes[0]; ++i)
    if (causes[i].error == error) return say(causes[i].en, causes[i].de);
  return strerror(error);
}

/* Text from outside (a file's name) with its control characters escaped. */
static void putShownTo(FILE* out, const char* text);

/* Without a registry of its own, an installed host uses the one installed
 * beside it. */
static void useInstalledRegistry(void) {
  char exe[PATH_MAX];
  ssize_t n;
  char* slash;
  char dir[PATH_MAX + 16];
  struct stat st;
  if (getenv("QUORVANT_REGISTRY_DIR") != NULL) return;
  n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return;
  exe[n] = '\0';
  slash = strrchr(exe, '/');
  if (slash == NULL) return;
  *slash = '\0';
  snprintf(dir, sizeof dir, "%s/registry", exe);
  if (stat(dir, &st) == 0 && S_ISDIR(st.st_mode)) setenv("QUORVANT_REGISTRY_DIR", dir, 0);
}

/* Why the path cannot be an input file, or NULL when it can be read. */
static const char* inputProblem(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) return causeText(errno);
  if (S_ISDIR(st.st_mode)) return say("is a directory", "ist ein Verzeichnis");
  if (access(path, R_OK) != 0) return causeText(errno);
  return NULL;
}

static int base64Value(int c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

/* The DER bytes of the next PEM block of the label ("CERTIFICATE", "X509
 * CRL") that begins at or after *at, decoded into out (which may be data:
 * the bytes never pass the text they come from); the size, with *at past
 * its end line; -1 when there is no such block, -2 for one whose text is
 * no base64. */
static int nextPemBlock(unsigned char* data, int size, const char* label, int* at, unsigned char* out) {
  char begin[64], end[64];
  char* text = (char*)data;
  char* from;
  char* to;
  int n = 0, bits = 0, i;
  unsigned long acc = 0;
  size_t beginLength = (size_t)snprintf(begin, sizeof begin, "-----BEGIN %s-----", label);
  size_t endLength = (size_t)snprintf(end, sizeof end, "-----END %s-----", label);
  if (size <= 0 || *at < 0 || *at >= size || memchr(data, 0, (size_t)size) != NULL) return -1;
  from = memmem(text + *at, (size_t)(size - *at), begin, beginLength);
  if (from == NULL) return -1;
  from += beginLength;
  to = memmem(from, (size_t)(size - (from - text)), end, endLength);
  if (to == NULL) return -1;
  *at = (int)(to - text) + (int)endLength;
  for (i = 0; from + i < to; ++i) {
    int c = (unsigned char)from[i];
    int v = base64Value(c);
    if (c == '=') break;
    if (v < 0) {
      if (c == '\n' || c == '\r' || c == ' ' || c == '\t') continue;
      return -2;
    }
    acc = (acc << 6) | (unsigned long)v;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out[n++] = (unsigned char)((acc >> bits) & 0xFF);
    }
  }
  return n;
}

/* The DER bytes of the first PEM block of the label, decoded in place; the
 * new size, or -1 when there is no such block. */
static int pemBlock(unsigned char* data, int size, const char* label) {
  int at = 0;
  int n = nextPemBlock(data, size, label, &at, data);
  return n >= 0 ? n : -1;
}

/* True when the first `available` bytes of `size` begin one DER SEQUENCE
 * of exactly that size holding a SEQUENCE, as an X.509 certificate or CRL
 * is; the library parses the rest. */
static int beginsSignedObject(const unsigned char* der, int available, long long size) {
  long long length = 0;
  int header = 2, i;
  if (size < 4 || available < 4 || der[0] != 0x30) return 0;
  if (der[1] < 0x80) {
    length = der[1];
  } else {
    int n = der[1] & 0x7F;
    if (n < 1 || n > 4 || available < 3 + n) return 0;
    for (i = 0; i < n; ++i) length = (length << 8) | der[2 + i];
    header = 2 + n;
  }
  return header + length == size && der[header] == 0x30;
}

static int looksLikeSignedObject(const unsigned char* der, int size) { return beginsSignedObject(der, size, size); }

/* The largest file read whole: what the library takes of a downloaded CRL. */
enum { kMaxFileBytes = 64 << 20 };

static unsigned char* readAll(const char* path, int* size);

/* A certificate or CRL file in DER or PEM (label "CERTIFICATE" or "X509 CRL"):
 * its DER bytes, or NULL after printing why it cannot be used. */
static unsigned char* readDerOrPem(const char* command, const char* path, int* size, const char* label) {
  int crl = strcmp(label, "X509 CRL") == 0;
  unsigned char* data;
  int pem;
  struct stat info;
  const char* problem = inputProblem(path);
  if (problem != NULL) {
    fprintf(stderr, "quorvant %s: %s: %s\n", command, path, problem);
    return NULL;
  }
  data = readAll(path, size);
  if (data == NULL && stat(path, &info) == 0 && info.st_size > kMaxFileBytes) {
    fprintf(stderr, "quorvant %s: ", command);
    putShownTo(stderr, path);
    fprintf(stderr, ": %s (%lld %s)\n", say("too large", "zu gro\xc3\x9f"),
            (long long)info.st_size, say("bytes; at most 64 MiB", "Bytes; h\xc3\xb6" "chstens 64 MiB"));
    return NULL;
  }
  if (data == NULL) {
    fprintf(stderr, "quorvant %s: %s ", command, say("cannot read", "nicht lesbar:"));
    putShownTo(stderr, path);
    fputc('\n', stderr);
    return NULL;
  }
  pem = pemBlock(data, *size, label);
  if (pem >= 0) *size = pem;
  if (!looksLikeSignedObject(data, *size)) {
    fprintf(stderr, "quorvant %s: ", command);
    putShownTo(stderr, path);
    fprintf(stderr, ": %s\n",
            crl ? say("not a CRL (DER or PEM expected)", "keine Sperrliste (DER oder PEM erwartet)")
                : say("not a certificate (DER or PEM expected)", "kein Zertifikat (DER oder PEM erwartet)"));
    free(data);
    return NULL;
  }
  return data;
}

/* A regular file of at most kMaxFileBytes that is one DER signed object as
 * it stands, judged from its size and first bytes without reading it all. */
static int isDerFile(const char* path) {
  unsigned char head[8];
  struct stat info;
  size_t got;
  FILE* f;
  if (stat(path, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxFileBytes) return 0;
  f = fopen(path, "rb");
  if (f == NULL) return 0;
  got = fread(head, 1, sizeof head, f);
  fclose(f);
  return beginsSignedObject(head, (int)got, (long long)info.st_size);
}

static unsigned char* readCertificateFile(const char* command, const char* path, int* size) {
  return readDerOrPem(command, path, size, "CERTIFICATE");
}

static char* errorText(QuorvantAPIContext* ctx) {
  int size = 0;
  char* text;
  QuorvantAPIGetErrorMsg(ctx, NULL, &size);
  text = calloc((size_t)size + 1, 1);
  if (text != NULL) QuorvantAPIGetErrorMsg(ctx, text, &size);
  return text;
}

static char* fileStatusText(QuorvantAPIContext* ctx, int index) {
  int size = 0;
  char* text;
  QuorvantAPIFileStatusMsg(ctx, index, NULL, &size);
  text = calloc((size_t)size + 1, 1);
  if (text != NULL && size > 0) QuorvantAPIFileStatusMsg(ctx, index, text, &size);
  return text;
}

/* Text protocol B: a first call with size 0 learns the length. */
static char* signerText(QuorvantAPIContext* ctx, const char* file, int index, int time) {
  char probe[1];
  int size = 0;
  char* text;
  int rc = time ? QuorvantAPIGetSignerTime(ctx, file, index, probe, &size)
                : QuorvantAPIGetSignerCertName(ctx, file, index, probe, &size);
  if (rc == 0) return calloc(1, 1);
  if (size <= 0) return NULL;
  text = calloc((size_t)size + 1, 1);
  if (text == NULL) return NULL;
  rc = time ? QuorvantAPIGetSignerTime(ctx, file, index, text, &size)
            : QuorvantAPIGetSignerCertName(ctx, file, index, text, &size);
  if (rc != 0) {
    free(text);
    return NULL;
  }
  return text;
}

/* A signing time as ASN.1 gives it (UTCTime YYMMDDHHMMSSZ or
 * GeneralizedTime YYYYMMDDHHMMSSZ) in ISO 8601, UTC; other texts as they
 * are. out holds at least 32 bytes. */
static const char* isoTime(const char* raw, char* out) {
  size_t n = strlen(raw), i;
  int year;
  const char* rest;
  if ((n != 13 && n != 15) || raw[n - 1] != 'Z') return raw;
  for (i = 0; i + 1 < n; ++i)
    if (raw[i] < '0' || raw[i] > '9') return raw;
  if (n == 13) {
    year = (raw[0] - '0') * 10 + (raw[1] - '0');
    year += year < 50 ? 2000 : 1900; /* the UTCTime rule */
    rest = raw + 2;
  } else {
    year = (raw[0] - '0') * 1000 + (raw[1] - '0') * 100 + (raw[2] - '0') * 10 + (raw[3] - '0');
    rest = raw + 4;
  }
  snprintf(out, 32, "%04d-%.2s-%.2sT%.2s:%.2s:%.2sZ", year, rest, rest + 2, rest + 4, rest + 6, rest + 8);
  return out;
}

/* Characters that reorder or hide the text around them: the bidi marks,
 * embeddings, overrides and isolates, the zero-width ones and the BOM. */
static int isFormatControl(unsigned long code) {
  return code == 0x061c || (code >= 0x200b && code <= 0x200f) || (code >= 0x202a && code <= 0x202e) ||
         code == 0x2060 || (code >= 0x2066 && code <= 0x2069) || code == 0xfeff;
}

/* The code point of the well-formed UTF-8 sequence at p and its length; 0
 * where none stands there (a lone or cut sequence, an over-long form, an
 * encoded surrogate, a byte such as 0xFF that starts none). */
static int decodeSequence(const unsigned char* p, unsigned long* code) {
  int need, k;
  unsigned char low = 0x80, high = 0xbf;
  if (p[0] >= 0xc2 && p[0] <= 0xdf) {
    need = 1;
    *code = p[0] & 0x1f;
  } else if (p[0] >= 0xe0 && p[0] <= 0xef) {
    need = 2;
    *code = p[0] & 0x0f;
    if (p[0] == 0xe0) low = 0xa0;
    if (p[0] == 0xed) high = 0x9f;
  } else if (p[0] >= 0xf0 && p[0] <= 0xf4) {
    need = 3;
    *code = p[0] & 0x07;
    if (p[0] == 0xf0) low = 0x90;
    if (p[0] == 0xf4) high = 0x8f;
  } else {
    return 0;
  }
  /* The text ends in a zero byte, which is no continuation: no read past it. */
  for (k = 1; k <= need; ++k) {
    if (k == 1 ? (p[k] < low || p[k] > high) : (p[k] & 0xc0) != 0x80) return 0;
    *code = (*code << 6) | (p[k] & 0x3f);
  }
  return need + 1;
}

/* Text from a signed file as the library's lines show it: control
 * characters (C0, DEL, C1, the line separators) escaped, so that it never
 * starts a line, and the bidi and zero-width characters, so that it
 * cannot reorder or hide what it shows; a byte of no character is shown as
 * its value ("\\xff"). */
static void putShownTo(FILE* out, const char* text) {
  static const char hex[] = "0123456789abcdef";
  const unsigned char* p = (const unsigned char*)text;
  while (*p) {
    unsigned long code = 0;
    int length = *p >= 0x80 ? decodeSequence(p, &code) : 1;
    if (*p == '\r') fputs("\\r", out);
    else if (*p == '\n') fputs("\\n", out);
    else if (*p == '\t') fputs("\\t", out);
    else if (*p < 0x20 || *p == 0x7f || length == 0) fprintf(out, "\\x%c%c", hex[*p >> 4], hex[*p & 15]);
    else if ((code >= 0x80 && code <= 0x9f) || code == 0x2028 || code == 0x2029 || isFormatControl(code))
      fprintf(out, "\\u%04lx", code);
    else fwrite(p, 1, (size_t)length, out);
    p += length == 0 ? 1 : length;
  }
}

static void putShown(const char* text) { putShownTo(stdout, text); }

/* The text as putShown shows it, to be freed; NULL without memory. */
static char* shownText(const char* text) {
  char* shown = NULL;
  size_t size = 0;
  FILE* out = open_memstream(&shown, &size);
  if (out == NULL) return NULL;
  putShownTo(out, text);
  if (fclose(out) != 0) {
    free(shown);
    return NULL;
  }
  return shown;
}

static void putShownLine(const char* text) {
  putShown(text);
  putchar('\n');
}

/* "crl FILE: TEXT", the file's name escaped. */
static void printKindLine(const char* kind, const char* file, const char* text) {
  printf("%s ", kind);
  putShown(file);
  printf(": %s\n", text);
}

/* A file's name line and its error line (the cause taken before printing). */
static void printErrorLines(const char* file, const char* cause) {
  putShownLine(file);
  printf("  %s: %s - %s\n", say("verdict", "Ergebnis"), say("error", "Fehler"), cause);
}

/* One verdict line as the library gives it (its times already in ISO 8601). */
static void printVerdictLine(const char* line, size_t n) {
  printf("  %.*s\n", (int)n, line);
}

/* The message after the job: its first line the generic text, then the
 * signers' verdict blocks. */
static void printVerdictLines(const char* text) {
  const char* line = text;
  while (line != NULL && *line) {
    const char* end = strchr(line, '\n');
    size_t n = end != NULL ? (size_t)(end - line) : strlen(line);
    while (n > 0 && line[n - 1] == ' ') --n;
    if (n > 0) printVerdictLine(line, n);
    line = end != NULL ? end + 1 : NULL;
  }
}

/* The verification's text of each signer's time, "T (SOURCE)" as verify
 * shows it ("signer's own claim", "unsigned, not used", "time stamp");
 * told[i] NULL where the verification names no such signer. The listing
 * alone does not know what a time is taken for. */
static void timesAsVerified(const char* file, char** told, int count) {
  QuorvantAPIContext* judge = QuorvantAPIAcquireContext();
  char label[64];
  char* text;
  const char* line;
  int found = 0;
  memset(told, 0, sizeof(char*) * (size_t)count);
  if (judge == NULL) return;
  QuorvantAPIVerify(judge, file, 0);
  text = errorText(judge);
  snprintf(label, sizeof label, "  %s: ", say("signed", "signiert"));
  for (line = text; line != NULL && *line && found < count;) {
    const char* end = strchr(line, '\n');
    size_t n = end != NULL ? (size_t)(end - line) : strlen(line);
    if (n > strlen(label) && strncmp(line, label, strlen(label)) == 0)
      told[found++] = strndup(line + strlen(label), n - strlen(label));
    line = end != NULL ? end + 1 : NULL;
  }
  free(text);
  QuorvantAPIFreeContext(judge);
}

/* The signers of the file; 0 when the library could not read them (it says
 * why), else 1. */
static int printSigners(QuorvantAPIContext* ctx, const char* file) {
  int count = QuorvantAPIGetSignerCount(ctx, file);
  int i, read = 1;
  char** told;
  if (count < 0) count = 0;
  printf("  %s: %d\n", say("signers", "Signierer"), count);
  told = calloc((size_t)count + 1, sizeof(char*));
  if (told != NULL && count > 0) timesAsVerified(file, told, count);
  /* A file the library could not read says why. */
  if (count == 0) {
    char* why = errorText(ctx);
    if (why != NULL && *why) {
      printVerdictLines(why);
      read = 0;
    }
    free(why);
  }
  for (i = 0; i < count; ++i) {
    char* name = signerText(ctx, file, i, 0);
    char* time = signerText(ctx, file, i, 1);
    int derSize = -1;
    char iso[32];
    QuorvantAPIGetSignerCert(ctx, file, i, NULL, &derSize);
    printf("  [%d] %s: ", i + 1, say("name", "Name"));
    putShown(name != NULL ? name : "?");
    printf("\n      %s: ", say("signing time", "Signierzeit"));
    /* With what it is taken for, as verify tells it. */
    if (told != NULL && told[i] != NULL) putShown(told[i]);
    else putShown(time != NULL && *time ? isoTime(time, iso) : "-");
    putchar('\n');
    printf("      %s: %d %s\n", say("certificate", "Zertifikat"), derSize, say("bytes", "Bytes"));
    free(name);
    free(time);
    if (told != NULL) free(told[i]);
  }
  free(told);
  return read;
}

/* ---- progress bar --------------------------------------------------------
 * On a terminal (and without --quiet) the library and the main application
 * write whole percents, one per line, to a pipe the host hands down in
 * QUORVANT_PROGRESS_FD; a thread draws them as a bar on stderr. */
static int quiet = 0;
static int progressWrite = -1;
static pthread_t progressThread;

static void* drawProgress(void* arg) {
  FILE* in = fdopen((int)(long)arg, "r");
  char line[32];
  int drawn = 0;
  if (in == NULL) return NULL;
  while (fgets(line, sizeof line, in) != NULL) {
    int percent = atoi(line), filled;
    if (percent < 0 || percent > 100) continue;
    filled = percent * 40 / 100;
    fprintf(stderr, "\r[%.*s%*s] %3d%%", filled, "########################################", 40 - filled, "", percent);
    drawn = 1;
  }
  fclose(in);
  if (drawn) fprintf(stderr, "\r\033[K");
  return NULL;
}

static void startProgress(void) {
  int fds[2];
  char text[16];
  if (quiet || !isatty(2) || progressWrite >= 0 || pipe(fds) != 0) return;
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  if (pthread_create(&progressThread, NULL, drawProgress, (void*)(long)fds[0]) != 0) {
    close(fds[0]);
    close(fds[1]);
    return;
  }
  progressWrite = fds[1];
  snprintf(text, sizeof text, "%d", progressWrite);
  setenv("QUORVANT_PROGRESS_FD", text, 1);
}

static void stopProgress(void) {
  if (progressWrite < 0) return;
  unsetenv("QUORVANT_PROGRESS_FD");
  close(progressWrite);
  progressWrite = -1;
  pthread_join(progressThread, NULL);
}

static void progress(int done, int total, const char* file) {
  if (!isatty(2) || total < 2) return;
  fprintf(stderr, "\r%s %d/%d %s\033[K", say("verifying", "prüfe"), done, total, file);
  if (done == total) fprintf(stderr, "\r\033[K");
}

static int usage(const char* command) {
  if (command == NULL) {
    fputs(say("usage: quorvant [--lang de|en] [--quiet] COMMAND [options]\n"
              "       quorvant --version\n"
              "  verify [--xml DIR] [--online] [--crl FILE] [--cert FILE] [--data FILE] FILE...\n"
              "                                              verify signed files\n"
              "  sign [--format FMT] [--ui] IN [OUT]         sign through the main application\n"
              "  encrypt (--password-file FILE | --to CERT.der...) IN OUT\n"
              "  export IN OUT                               write the signed content\n"
              "  info FILE...                                list the signers\n"
              "  trust (list | add CERT | remove NAME)       the trusted issuer certificates\n"
              "quorvant COMMAND --help shows the command's options. On a terminal long work\n"
              "shows a progress bar on stderr; --quiet (any command) turns it off; --lang de|en\n"
              "(any command) chooses the language of the messages. -- ends the options: the\n"
              "arguments after it are files, even those whose names begin with -.\n",
              "Aufruf: quorvant [--lang de|en] [--quiet] BEFEHL [Optionen]\n"
              "        quorvant --version\n"
              "  verify [--xml ORDNER] [--online] [--crl DATEI] [--cert DATEI] [--data DATEI] DATEI...\n"
              "                                              signierte Dateien pr\xc3\xbc" "fen\n"
              "  sign [--format FMT] [--ui] EIN [AUS]        durch die Hauptanwendung signieren\n"
              "  encrypt (--password-file DATEI | --to ZERT.der...) EIN AUS\n"
              "  export EIN AUS                              den signierten Inhalt schreiben\n"
              "  info DATEI...                               die Signierer auflisten\n"
              "  trust (list | add ZERT | remove NAME)       die vertrauten Ausstellerzertifikate\n"
              "quorvant BEFEHL --help zeigt die Optionen des Befehls. Auf einem Terminal zeigt\n"
              "lange Arbeit einen Fortschrittsbalken auf stderr; --quiet (jeder Befehl) schaltet\n"
              "ihn ab; --lang de|en (jeder Befehl) w\xc3\xa4hlt die Sprache der Meldungen. -- beendet\n"
              "die Optionen: die Argumente danach sind Dateien, auch solche, deren Namen mit -\n"
              "beginnen.\n"),
          stdout);
  } else if (strcmp(command, "verify") == 0) {
    fputs(say("usage: quorvant verify [--xml DIR] [--online] [--timeout SECONDS] [--lang de|en] [--ui]\n"
              "                       [--crl FILE] [--cert FILE] [--data FILE] FILE...\n"
              "Verifies each file inside the library and prints, per signer, the signed time\n"
              "and its source, the document check, the path check and the revocation state.\n"
              "  --xml DIR       write the XML documentation into DIR (with its online checks);\n"
              "                  a file whose documentation would replace a file an earlier\n"
              "                  file of the run wrote there (files of the same name,\n"
              "                  containers or printouts of a document of the same name)\n"
              "                  is documented into DIR/2, else DIR/3, ...\n"
              "  --online        check revocation online (OCSP and the certificates' CRL\n"
              "                  distribution points) for the files\n"
              "  --timeout SECONDS  bound for the online checks of one file (default 60)\n"
              "  --crl FILE      hand a CRL to the verification of the files named after it;\n"
              "                  it is kept only when its signature verifies with the key of\n"
              "                  its issuer, a trusted certificate or one handed with --cert\n"
              "                  before it (a certificate inside a signed file serves that\n"
              "                  file only); its line says whether it was taken\n"
              "  --cert FILE     hand a certificate to the verification of the files named after it\n"
              "  --data FILE     the signed data of the detached signature named next (default:\n"
              "                  the signature's name without its ending, doc for doc.p7s);\n"
              "                  any other file (a p7m, PDF, .qvt or S/MIME message with its\n"
              "                  data, a page image) is refused with it (error);\n"
              "                  QUORVANT_SIGNED_DATA=FILE serves each file no --data names\n"
              "                  (beside one that reads no such data a line says it is not used)\n"
              "  --ui            show each signed file's result dialog (needs a display)\n"
              "Exit status over every file named: 2 when any had an error (also a --crl or\n"
              "--cert file that was not handed over), else 1 when any is not valid, else 3\n"
              "when any is verified locally only (revocation not checked, unknown or not\n"
              "reachable), else 0 (every file verified).\n",
              "Aufruf: quorvant verify [--xml ORDNER] [--online] [--timeout SEKUNDEN] [--lang de|en] [--ui]\n"
              "                        [--crl DATEI] [--cert DATEI] [--data DATEI] DATEI...\n"
              "Pr\xc3\xbc" "ft jede Datei in der Bibliothek und zeigt je Signierer die Signierzeit und\n"
              "ihre Quelle, die Pr\xc3\xbc" "fung des Dokuments, die des Zertifikatspfads und den\n"
              "Sperrstatus.\n"
              "  --xml ORDNER    die XML-Dokumentation in ORDNER schreiben (mit ihren\n"
              "                  Online-Pr\xc3\xbc" "fungen); eine Datei, deren Dokumentation eine Datei\n"
              "                  ersetzen w\xc3\xbcrde, die eine fr\xc3\xbchere Datei des Laufs dort schrieb\n"
              "                  (Dateien gleichen Namens, Container oder Ausdrucke eines Dokuments\n"
              "                  gleichen Namens), wird in ORDNER/2 dokumentiert, sonst ORDNER/3, ...\n"
              "  --online        die Sperrung online pr\xc3\xbc" "fen (OCSP und die Sperrlisten-\n"
              "                  Verteilungspunkte der Zertifikate) f\xc3\xbcr die Dateien\n"
              "  --timeout SEKUNDEN  Grenze der Online-Pr\xc3\xbc" "fungen einer Datei (Vorgabe 60)\n"
              "  --crl DATEI     eine Sperrliste der Pr\xc3\xbc" "fung der danach genannten Dateien\n"
              "                  geben; sie wird nur behalten, wenn ihre Signatur mit dem\n"
              "                  Schl\xc3\xbcssel ihres Ausstellers, eines vertrauten Zertifikats oder\n"
              "                  eines vorher mit --cert gegebenen best\xc3\xa4tigt wird (ein\n"
              "                  Zertifikat in einer signierten Datei gilt nur f\xc3\xbcr diese\n"
              "                  Datei); ihre Zeile sagt, ob sie \xc3\xbc" "bernommen wurde\n"
              "  --cert DATEI    ein Zertifikat der Pr\xc3\xbc" "fung der danach genannten Dateien geben\n"
              "  --data DATEI    die signierten Daten der als N\xc3\xa4" "chstes genannten abgesetzten\n"
              "                  Signatur (Vorgabe: der Name der Signatur ohne ihre Endung,\n"
              "                  doc f\xc3\xbcr doc.p7s); jede andere Datei (eine p7m, PDF, .qvt oder\n"
              "                  S/MIME-Nachricht mit ihren Daten, ein Seitenbild) wird damit\n"
              "                  abgelehnt (Fehler); QUORVANT_SIGNED_DATA=DATEI gilt f\xc3\xbcr jede\n"
              "                  Datei, der kein --data ihre nennt (neben einer, die keine solchen\n"
              "                  Daten liest, sagt eine Zeile, dass sie nicht verwendet werden)\n"
              "  --ui            den Ergebnisdialog jeder signierten Datei zeigen (braucht eine\n"
              "                  Anzeige)\n"
              "Exit-Status \xc3\xbc" "ber alle genannten Dateien: 2, wenn bei einer ein Fehler auftrat\n"
              "(auch eine mit --crl oder --cert genannte Datei, die nicht \xc3\xbc" "bergeben wurde),\n"
              "sonst 1, wenn eine nicht g\xc3\xbcltig ist, sonst 3, wenn eine nur lokal verifiziert\n"
              "ist (Sperrung nicht gepr\xc3\xbc" "ft, unbekannt oder nicht erreichbar), sonst 0 (jede\n"
              "Datei verifiziert).\n"),
          stdout);
  } else if (strcmp(command, "sign") == 0) {
    fputs(say("usage: quorvant sign [--format pk7|p7m|p7s|pdfs|pdfm] [--lang de|en] [--ui] IN [OUT]\n"
              "Signs IN through the main application. The software certificate comes from\n"
              "its settings object; its PIN from the environment variable QUORVANT_PIN.\n"
              "  --ui            ask for the PIN in the PIN entry dialog (needs a display)\n",
              "Aufruf: quorvant sign [--format pk7|p7m|p7s|pdfs|pdfm] [--lang de|en] [--ui] EIN [AUS]\n"
              "Signiert EIN durch die Hauptanwendung. Das Software-Zertifikat kommt aus\n"
              "ihrem Einstellungsobjekt, seine PIN aus der Umgebungsvariablen QUORVANT_PIN.\n"
              "  --ui            die PIN im Dialog zur PIN-Eingabe erfragen (braucht eine Anzeige)\n"),
          stdout);
  } else if (strcmp(command, "encrypt") == 0) {
    fputs(say("usage: quorvant encrypt (--password-file FILE | --password PW | --to CERT [--to CERT ...]) IN OUT\n"
              "Encrypts IN for the recipients' certificates (DER or PEM) or with a password.\n"
              "Every certificate of a PEM file of several (a bundle) is a recipient.\n"
              "The password: the first line of --password-file FILE, else the environment\n"
              "variable QUORVANT_PASSWORD when no --to is given; prefer these to --password\n"
              "PW, which other users may see in the process list until the host blanks it.\n"
              "For recipients the cipher is RC2, the format's own: OpenSSL 3 decrypts such\n"
              "files only with its legacy provider (openssl cms -decrypt -provider legacy\n"
              "-provider default ...).\n",
              "Aufruf: quorvant encrypt (--password-file DATEI | --password PW | --to ZERT [--to ZERT ...]) EIN AUS\n"
              "Verschl\xc3\xbcsselt EIN f\xc3\xbcr die Zertifikate der Empf\xc3\xa4nger (DER oder PEM) oder mit\n"
              "einem Passwort. Jedes Zertifikat einer PEM-Datei mit mehreren (eines B\xc3\xbcndels)\n"
              "ist ein Empf\xc3\xa4nger. Das Passwort: die erste Zeile von --password-file DATEI, sonst\n"
              "die Umgebungsvariable QUORVANT_PASSWORD, wenn kein --to gegeben ist; diese sind\n"
              "--password PW vorzuziehen, das andere Benutzer in der Prozessliste sehen\n"
              "k\xc3\xb6nnen, bis der Host es l\xc3\xb6scht.\n"
              "F\xc3\xbcr Empf\xc3\xa4nger ist die Chiffre RC2, die des Formats: OpenSSL 3 entschl\xc3\xbcsselt\n"
              "solche Dateien nur mit seinem Legacy-Provider (openssl cms -decrypt -provider\n"
              "legacy -provider default ...).\n"),
          stdout);
  } else if (strcmp(command, "export") == 0) {
    fputs(say("usage: quorvant export IN OUT\n"
              "Writes the signed content of IN into OUT.\n",
              "Aufruf: quorvant export EIN AUS\n"
              "Schreibt den signierten Inhalt von EIN nach AUS.\n"),
          stdout);
  } else if (strcmp(command, "info") == 0) {
    fputs(say("usage: quorvant info FILE...\n"
              "Lists the signers of each file: name, signing time (with what it is taken\n"
              "for, as verify tells it), certificate size.\n"
              "Exit status: 2 when any file could not be read or its signers not listed\n"
              "(the reason stands under it), else 0.\n",
              "Aufruf: quorvant info DATEI...\n"
              "Listet die Signierer jeder Datei auf: Name, Signierzeit (mit dem, wof\xc3\xbcr sie\n"
              "genommen wird, wie verify es sagt), Gr\xc3\xb6\xc3\x9f" "e des Zertifikats.\n"
              "Exit-Status: 2, wenn eine Datei nicht gelesen oder ihre Signierer nicht\n"
              "aufgelistet werden konnten (der Grund steht darunter), sonst 0.\n"),
          stdout);
  } else if (strcmp(command, "trust") == 0) {
    fputs(say("usage: quorvant trust (list | add [--end-entity] CERT | remove NAME|FINGERPRINT)\n"
              "Lists, adds or removes the trusted issuer certificates of the installation.\n"
              "  list            each file with its SHA-256 fingerprint and subject; a file\n"
              "                  that holds no certificate is marked as not trusted\n"
              "  add CERT        every certificate of CERT (DER, or PEM with one or more);\n"
              "                  a certificate that is no CA certificate is refused unless\n"
              "                  --end-entity is given, one already trusted (same\n"
              "                  fingerprint) is refused; nothing is added then\n"
              "  remove WHAT     the file of that name (as list shows it, the ending may be\n"
              "                  left out) or of that SHA-256 fingerprint\n"
              "Any command takes --trust CERT to trust a certificate for that run only.\n",
              "Aufruf: quorvant trust (list | add [--end-entity] ZERT | remove NAME|FINGERABDRUCK)\n"
              "Listet, erg\xc3\xa4nzt oder entfernt die vertrauten Ausstellerzertifikate der\n"
              "Installation.\n"
              "  list            jede Datei mit ihrem SHA-256-Fingerabdruck und Inhaber; eine\n"
              "                  Datei ohne Zertifikat wird als nicht vertraut markiert\n"
              "  add ZERT        jedes Zertifikat von ZERT (DER, oder PEM mit einem oder\n"
              "                  mehreren); ein Zertifikat, das kein CA-Zertifikat ist, wird\n"
              "                  ohne --end-entity abgelehnt, ein schon vertrautes (gleicher\n"
              "                  Fingerabdruck) wird abgelehnt; dann wird nichts hinzugef\xc3\xbcgt\n"
              "  remove WAS      die Datei dieses Namens (wie list ihn zeigt, die Endung darf\n"
              "                  fehlen) oder dieses SHA-256-Fingerabdrucks\n"
              "Jeder Befehl nimmt --trust ZERT, um einem Zertifikat nur f\xc3\xbcr diesen Lauf zu\n"
              "vertrauen.\n"),
          stdout);
  } else {
    return usage(NULL);
  }
  return 0;
}

static int wantsHelp(int argc, char** argv) {
  int i;
  for (i = 0; i < argc; ++i)
    if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) return 1;
  return 0;
}

/* ---- options -------------------------------------------------------------
 * Each command names its options; one check refuses any other argument that
 * starts with "-" and an option whose value is missing, before the command
 * runs. */
struct Option {
  const char* name;
  int takesValue;
};

static const struct Option kVerifyOptions[] = {{"--xml", 1},    {"--crl", 1},    {"--cert", 1}, {"--timeout", 1},
                                               {"--data", 1},   {"--online", 0}, {"--ui", 0},   {NULL, 0}};
static const struct Option kSignOptions[] = {{"--format", 1}, {"--ui", 0}, {NULL, 0}};
static const struct Option kEncryptOptions[] = {{"--password", 1}, {"--password-file", 1}, {"--to", 1}, {NULL, 0}};
static const struct Option kTrustOptions[] = {{"--end-entity", 0}, {NULL, 0}};
static const struct Option kNoOptions[] = {{NULL, 0}};

static const struct Option* findOption(const struct Option* options, const char* arg) {
  for (; options->name != NULL; ++options)
    if (strcmp(options->name, arg) == 0) return options;
  return NULL;
}

static int isOption(const char* arg) { return arg[0] == '-'; }

/* True when arg is an option of the command that a value follows. */
static int takesValue(const struct Option* options, const char* arg) {
  const struct Option* option = findOption(options, arg);
  return option != NULL && option->takesValue;
}

/* 1 when every option is known and has its value; else 0 after saying why. */
static int checkOptions(const char* command, const struct Option* options, int argc, char** argv) {
  int i;
  for (i = 0; i < argc; ++i) {
    const struct Option* option;
    if (!isOption(argv[i])) continue;
    option = findOption(options, argv[i]);
    if (option == NULL) {
      fprintf(stderr, "quorvant %s: %s %s\n", command, say("unknown option", "unbekannte Option"), argv[i]);
      return 0;
    }
    if (option->takesValue) {
      if (i + 1 >= argc) {
        fprintf(stderr, "quorvant %s: %s %s\n", command, argv[i], say("needs a value", "braucht einen Wert"));
        return 0;
      }
      ++i;
    }
  }
  return 1;
}

/* ---- verify -------------------------------------------------------------
 * Per file: the verdict lines the library renders from its verdict record
 * (one block per signer: signed time and its source, document check, path
 * check, revocation), then the file's outcome. Exit status: 0 verified,
 * 1 not valid, 2 error, 3 verified locally only. */

enum { kVerified = 0, kNotValid = 1, kError = 2, kLocallyOnly = 3 };
/* Beyond --timeout: the library ends its online checks first. */
enum { kAlarmGraceSeconds = 30 };
/* The private folders of the file being verified (an online check's,
 * a later file's documentation's in DIR): removed when the alarm ends the run. */
static const char* volatile gAlarmFolders[2];

struct VerifyOptions {
  const char* xml;
  int dataFromOption; /* the signed data of the file comes from --data, not the environment */
  int online;
  int timeout;
  int files;
  int ui;
};

/* Whether the Unix socket at path (abstract where it starts with '@')
 * takes a connection. */
static int socketAnswers(const char* path) {
  struct sockaddr_un address;
  size_t n = strlen(path);
  socklen_t length;
  int fd, answers;
  if (n == 0 || n >= sizeof address.sun_path) return 0;
  memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  memcpy(address.sun_path, path, n);
  length = (socklen_t)sizeof address;
  if (path[0] == '@') {
    address.sun_path[0] = '\0';
    length = (socklen_t)(offsetof(struct sockaddr_un, sun_path) + n);
  }
  fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  answers = connect(fd, (struct sockaddr*)&address, length) == 0;
  close(fd);
  return answers;
}

enum { kNoDisplay, kDisplayNotOpened, kDisplayThere };

/* The desktop the library's dialogs would open on: none named, named but no
 * server on its socket, or there (a display of another host is not probed). */
static int displayState(void) {
  static int state = -1;
  const char* x = getenv("DISPLAY");
  const char* wayland = getenv("WAYLAND_DISPLAY");
  char path[PATH_MAX];
  if (state >= 0) return state;
  state = kNoDisplay;
  if (wayland != NULL && *wayland) {
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    state = kDisplayNotOpened;
    if (wayland[0] == '/') snprintf(path, sizeof path, "%s", wayland);
    else snprintf(path, sizeof path, "%s/%s", runtime != NULL ? runtime : "", wayland);
    if (socketAnswers(path)) return state = kDisplayThere;
  }
  if (x != NULL && *x) {
    const char* colon = strrchr(x, ':');
    char* end = NULL;
    long number;
    state = kDisplayNotOpened;
    if (colon == NULL || !(colon == x || (colon - x == 4 && strncmp(x, "unix", 4) == 0))) return state = kDisplayThere;
    number = strtol(colon + 1, &end, 10);
    if (end == colon + 1 || number < 0 || (*end != '\0' && *end != '.')) return state = kDisplayThere;
    snprintf(path, sizeof path, "@/tmp/.X11-unix/X%ld", number);
    if (socketAnswers(path)) return state = kDisplayThere;
    snprintf(path, sizeof path, "/tmp/.X11-unix/X%ld", number);
    if (socketAnswers(path)) return state = kDisplayThere;
  }
  return state;
}

static int hasDisplay(void) { return displayState() == kDisplayThere; }

/* Why --ui shows no dialog of the kind named (both languages' words). */
static void sayNoDisplay(const char* command, const char* dialog, const char* dialogDe) {
  const char* x = getenv("DISPLAY");
  fprintf(stderr, "quorvant %s: --ui: ", command);
  if (displayState() == kNoDisplay) {
    fprintf(stderr, "%s", say("no display (DISPLAY is not set): ", "keine Anzeige (DISPLAY ist nicht gesetzt): "));
  } else {
    fputs(say("the display ", "die Anzeige "), stderr);
    putShownTo(stderr, x != NULL && *x ? x : getenv("WAYLAND_DISPLAY"));
    fputs(say(" cannot be opened: ", " l\xc3\xa4sst sich nicht \xc3\xb6" "ffnen: "), stderr);
  }
  fprintf(stderr, "%s\n", say(dialog, dialogDe));
}

/* A file's or a run's outcome as its result line tells it. */
static const char* outcomeText(int outcome) {
  return outcome == kVerified     ? say("verified", "verifiziert")
         : outcome == kLocallyOnly ? say("verified locally only", "nur lokal verifiziert")
         : outcome == kNotValid    ? say("NOT valid", "NICHT gültig")
                                   : say("error", "Fehler");
}

/* The library's first message line for it, in the language of --lang. */
static const char* locallyOnlyText(void) { return say("Verified locally only.", "Nur lokal verifiziert."); }

/* 0 on success, 2 on a bad command line (the options are checked already). */
static int parseVerifyOptions(int argc, char** argv, struct VerifyOptions* options) {
  int i;
  memset(options, 0, sizeof *options);
  options->timeout = 60;
  for (i = 0; i < argc; ++i) {
    if (takesValue(kVerifyOptions, argv[i])) {
      if (strcmp(argv[i], "--xml") == 0) {
        /* One folder documents the run: a second --xml would silently win. */
        if (options->xml != NULL) {
          fprintf(stderr, "quorvant verify: --xml %s\n", say("given twice", "zweimal angegeben"));
          return 2;
        }
        options->xml = argv[i + 1];
      }
      if (strcmp(argv[i], "--timeout") == 0) {
        char* end = NULL;
        long value = strtol(argv[i + 1], &end, 10);
        if (end == argv[i + 1] || *end != '\0' || value <= 0 || value > 86400) {
          fprintf(stderr, "quorvant verify: %s --timeout %s\n", say("bad", "ung\xc3\xbcltiges"), argv[i + 1]);
          return 2;
        }
        options->timeout = (int)value;
      }
      ++i;
    } else if (strcmp(argv[i], "--online") == 0) {
      options->online = 1;
    } else if (strcmp(argv[i], "--ui") == 0) {
      options->ui = 1;
    } else {
      ++options->files;
    }
  }
  return 0;
}

/* A CRL or certificate file: read by the library into its stores, so that
 * the files named after it are verified with it. */
static char* privateFolder(void);
static void removeTree(const char* dir);

/* Hands a CRL or certificate to the context. The library reads a DER CRL
 * or certificate by its content whatever its name; a PEM file is handed over
 * as a DER copy under its own name, so that the lines that name the CRL name
 * the user's file. A CRL is kept only when its signature verifies with a
 * known issuer's key; the line printed for it says which. */
/* One certificate or CRL in DER handed to the library through a copy in a
 * private folder; its line printed. */
static int handOverDer(QuorvantAPIContext* ctx, const char* kind, const char* file, const unsigned char* der,
                       int size) {
  const char* base = strrchr(file, '/') != NULL ? strrchr(file, '/') + 1 : file;
  char* folder = privateFolder();
  char copy[PATH_MAX + 16];
  FILE* f = NULL;
  int ok = folder != NULL;
  if (ok) {
    snprintf(copy, sizeof copy, "%s/%s", folder, base);
    f = fopen(copy, "wbx");
    ok = f != NULL && fwrite(der, 1, (size_t)size, f) == (size_t)size;
    if (f != NULL && fclose(f) != 0) ok = 0;
  }
  if (ok) QuorvantAPIVerify(ctx, copy, 0);
  if (folder != NULL) removeTree(folder);
  free(folder);
  if (!ok) {
    printKindLine(kind, file, say("not handed over", "nicht übergeben"));
    return kError;
  }
  return kVerified;
}

/* The line of a handed-over file: for a CRL the library's last message line
 * says whether its CRL store took it ("CRL of ... taken", or "not taken"
 * and why). */
static void printHandedOver(QuorvantAPIContext* ctx, const char* kind, const char* file) {
  if (strcmp(kind, "crl") == 0) {
    char* text = errorText(ctx);
    const char* line = text != NULL ? strrchr(text, '\n') : NULL;
    printKindLine(kind, file, line != NULL ? line + 1 : say("not handed over", "nicht übergeben"));
    free(text);
    return;
  }
  printKindLine(kind, file, say("handed over", "übergeben"));
}

static int handOver(QuorvantAPIContext* ctx, const char* kind, const char* file) {
  int crl = strcmp(kind, "crl") == 0;
  const char* label = crl ? "X509 CRL" : "CERTIFICATE";
  const char* problem = inputProblem(file);
  struct stat info;
  int size = 0, textSize = 0, at = 0, n, outcome = kVerified;
  unsigned char* der;
  unsigned char* text;
  if (problem != NULL) {
    printKindLine(kind, file, problem);
    return kError;
  }
  if (isDerFile(file)) {
    /* The library reads it once, where it keeps it. */
    QuorvantAPIVerify(ctx, file, 0);
    printHandedOver(ctx, kind, file);
    return kVerified;
  }
  if ((der = readDerOrPem("verify", file, &size, label)) == NULL) {
    printKindLine(kind, file, say("not handed over", "nicht übergeben"));
    return kError;
  }
  if (stat(file, &info) == 0 && info.st_size == (off_t)size) {
    /* DER already. */
    free(der);
    QuorvantAPIVerify(ctx, file, 0);
    printHandedOver(ctx, kind, file);
    return kVerified;
  }
  free(der);
  /* Every block of the PEM file, each with its line: a second CRL (or
   * certificate) is never dropped without a word. */
  text = readAll(file, &textSize);
  der = text != NULL ? malloc((size_t)textSize) : NULL;
  while (der != NULL && (n = nextPemBlock(text, textSize, label, &at, der)) != -1) {
    if (n < 0 || !looksLikeSignedObject(der, n)) {
      printKindLine(kind, file,
                    crl ? say("a block is not a CRL: not handed over", "ein Block ist keine Sperrliste: nicht übergeben")
                        : say("a block is not a certificate: not handed over",
                              "ein Block ist kein Zertifikat: nicht übergeben"));
      outcome = kError;
      continue;
    }
    if (handOverDer(ctx, kind, file, der, n) != kVerified) {
      outcome = kError;
      continue;
    }
    printHandedOver(ctx, kind, file);
  }
  if (der == NULL) {
    printKindLine(kind, file, say("not handed over", "nicht übergeben"));
    outcome = kError;
  }
  free(der);
  free(text);
  return outcome;
}

/* The first line of text, without trailing blanks. */
static void firstLine(const char* text, char* out, size_t size) {
  size_t n = strcspn(text, "\n");
  while (n > 0 && text[n - 1] == ' ') --n;
  if (n >= size) n = size - 1;
  memcpy(out, text, n);
  out[n] = '\0';
}

/* The documentation folder of an online check without --xml. */
static char* privateFolder(void) {
  const char* base = getenv("TMPDIR");
  char* dir = malloc(PATH_MAX);
  if (dir == NULL) return NULL;
  snprintf(dir, PATH_MAX, "%s/quorvant-verify.XXXXXX", base != NULL && *base ? base : "/tmp");
  if (mkdtemp(dir) == NULL) {
    free(dir);
    return NULL;
  }
  return dir;
}

/* Removes everything below the open folder fd; a link is removed, never
 * followed. Only calls a signal handler may make (no allocation): the
 * alarm's handler removes the run's private folders with it. */
static void removeBelow(int fd, int depth) {
  char buffer[4096] __attribute__((aligned(8)));
  int removed = 1;
  while (removed) {
    ssize_t n;
    removed = 0;
    if (lseek(fd, 0, SEEK_SET) != 0) return;
    while ((n = getdents64(fd, buffer, sizeof buffer)) > 0) {
      ssize_t at = 0;
      while (at < n) {
        const struct dirent64* entry = (const struct dirent64*)(buffer + at);
        const char* name = entry->d_name;
        at += entry->d_reclen;
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
        if (unlinkat(fd, name, 0) == 0) {
          removed = 1;
        } else if ((errno == EISDIR || errno == EPERM) && depth < 16) {
          int below = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
          if (below >= 0) {
            removeBelow(below, depth + 1);
            close(below);
          }
          if (unlinkat(fd, name, AT_REMOVEDIR) == 0) removed = 1;
        }
      }
    }
  }
}

/* Removes the folder and all below it (a link standing there is not followed). */
static void removeTree(const char* dir) {
  int fd = open(dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  removeBelow(fd, 0);
  close(fd);
  rmdir(dir);
}

/* How a --data file beside the file would be used: only a detached PKCS#7
 * signature (DER, PEM or an S/MIME message of type application/pkcs7-*)
 * reads its signed data from outside; every other form (one that carries
 * its data, a PDF, a container, a page image, no signature) never reads it. */
enum DataUse { kDataRead, kDataCarried, kDataNoSignature };

static enum DataUse signedDataUse(const char* file) {
  BIO* bio = BIO_new_file(file, "rb");
  BIO* content = NULL;
  CMS_ContentInfo* cms;
  struct stat info;
  enum DataUse use = kDataNoSignature;
  if (bio == NULL) return use;
  /* A detached signature is small; a larger file is read by none of these. */
  if (stat(file, &info) != 0 || info.st_size > kMaxFileBytes) {
    BIO_free(bio);
    return use;
  }
  cms = d2i_CMS_bio(bio, NULL);
  if (cms == NULL && BIO_reset(bio) == 0) cms = PEM_read_bio_CMS(bio, NULL, NULL, NULL);
  if (cms == NULL && BIO_reset(bio) == 0) cms = SMIME_read_CMS(bio, &content);
  if (cms != NULL && OBJ_obj2nid(CMS_get0_type(cms)) == NID_pkcs7_signed)
    use = CMS_is_detached(cms) && content == NULL ? kDataRead : kDataCarried;
  CMS_ContentInfo_free(cms);
  BIO_free(content);
  BIO_free(bio);
  ERR_clear_error();
  return use;
}

/* --data FILE beside a file that does not read it: the file's error lines,
 * both names escaped. */
static void printDataRefused(const char* file, const char* data, enum DataUse use) {
  putShownLine(file);
  printf("  %s: %s - --data ", say("verdict", "Ergebnis"), say("error", "Fehler"));
  putShown(data);
  fputs(": ", stdout);
  fputs(use == kDataCarried
            ? say("the signature carries its signed data itself; --data is only for a detached signature\n",
                  "die Signatur enth\xc3\xa4lt ihre signierten Daten selbst; --data gilt nur f\xc3\xbcr eine abgesetzte Signatur\n")
            : say("the file is no detached PKCS#7 signature; --data is only for a detached signature\n",
                  "die Datei ist keine abgesetzte PKCS#7-Signatur; --data gilt nur f\xc3\xbcr eine abgesetzte Signatur\n"),
        stdout);
}

/* ---- documentation of several files --------------------------------------
 * The documentation names its files after the file verified or what it
 * holds (x.p7m.xml, a container's doc.txt.pk7.xml, a printout's
 * letter.pk7.xml). So that no file of a run replaces what an earlier file
 * of the run wrote, every file after the first is documented into a
 * private folder in DIR first; its files then move into DIR, or, where one
 * of them would replace a different file this run wrote there, all of them
 * into DIR/2 (else DIR/3, ...). */
struct DocumentationRun {
  const char* dir;     /* the folder of --xml */
  char** paths;        /* the files and folders this run wrote */
  int count, capacity;
  int files;           /* the files documented so far */
  char* staging;       /* the private folder of the file being verified */
  char* target;        /* where its documentation went, when not DIR */
  char* problem;       /* why a file of it could not be moved */
};

static int wroteIn(const struct DocumentationRun* run, const char* path) {
  int i;
  for (i = 0; i < run->count; ++i)
    if (strcmp(run->paths[i], path) == 0) return 1;
  return 0;
}

static void noteWrote(struct DocumentationRun* run, const char* path) {
  if (wroteIn(run, path)) return;
  if (run->count == run->capacity) {
    int capacity = run->capacity > 0 ? 2 * run->capacity : 64;
    char** more = realloc(run->paths, (size_t)capacity * sizeof *more);
    if (more == NULL) return;
    run->paths = more;
    run->capacity = capacity;
  }
  run->paths[run->count] = strdup(path);
  if (run->paths[run->count] != NULL) ++run->count;
}

static char* joinPath(const char* dir, const char* name) {
  size_t n = strlen(dir);
  char* path = malloc(n + strlen(name) + 2);
  if (path != NULL) sprintf(path, "%s%s%s", dir, n > 0 && dir[n - 1] == '/' ? "" : "/", name);
  return path;
}

/* True when both are regular files of the same bytes. */
static int sameContent(const char* a, const char* b) {
  struct stat sa, sb;
  FILE* fa;
  FILE* fb;
  int same = 0;
  if (stat(a, &sa) != 0 || stat(b, &sb) != 0 || !S_ISREG(sa.st_mode) || !S_ISREG(sb.st_mode) ||
      sa.st_size != sb.st_size)
    return 0;
  fa = fopen(a, "rb");
  fb = fopen(b, "rb");
  if (fa != NULL && fb != NULL) {
    char ba[65536], bb[65536];
    size_t na, nb;
    same = 1;
    do {
      na = fread(ba, 1, sizeof ba, fa);
      nb = fread(bb, 1, sizeof bb, fb);
      if (na != nb || memcmp(ba, bb, na) != 0) same = 0;
    } while (same && na > 0);
  }
  if (fa != NULL) fclose(fa);
  if (fb != NULL) fclose(fb);
  return same;
}

/* The entries of a folder (without . and ..), NULL-terminated; NULL when
 * it cannot be read. */
static char** folderEntries(const char* dir) {
  DIR* d = opendir(dir);
  struct dirent* e;
  char** names = NULL;
  int count = 0;
  if (d == NULL) return NULL;
  names = calloc(1, sizeof *names);
  while (names != NULL && (e = readdir(d)) != NULL) {
    char** more;
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    more = realloc(names, (size_t)(count + 2) * sizeof *names);
    if (more == NULL) break;
    names = more;
    names[count] = strdup(e->d_name);
    if (names[count] != NULL) names[++count] = NULL;
  }
  closedir(d);
  return names;
}

static void freeEntries(char** names) {
  char** p;
  for (p = names; p != NULL && *p != NULL; ++p) free(*p);
  free(names);
}

/* The entries of DIR with their state before the first file: what it
 * changed or made is what it wrote. */
struct EntryState {
  char* name;
  struct stat info;
};

static struct EntryState* folderState(const char* dir, int* count) {
  char** names = folderEntries(dir);
  struct EntryState* states;
  int n = 0, i;
  *count = 0;
  for (i = 0; names != NULL && names[i] != NULL; ++i) ++n;
  states = calloc((size_t)n + 1, sizeof *states);
  for (i = 0; states != NULL && i < n; ++i) {
    char* path = joinPath(dir, names[i]);
    states[*count].name = names[i];
    names[i] = NULL;
    if (path != NULL && lstat(path, &states[*count].info) == 0) ++*count;
    else free(states[*count].name);
    free(path);
  }
  freeEntries(names);
  return states;
}

static int sameState(const struct stat* a, const struct stat* b) {
  return a->st_dev == b->st_dev && a->st_ino == b->st_ino && a->st_size == b->st_size &&
         a->st_mtim.tv_sec == b->st_mtim.tv_sec && a->st_mtim.tv_nsec == b->st_mtim.tv_nsec &&
         a->st_ctim.tv_sec == b->st_ctim.tv_sec && a->st_ctim.tv_nsec == b->st_ctim.tv_nsec;
}

/* Notes what the first file wrote into DIR: the entries new or changed. */
static void noteWrittenSince(struct DocumentationRun* run, struct EntryState* before, int count) {
  char** names = folderEntries(run->dir);
  int i, k;
  for (i = 0; names != NULL && names[i] != NULL; ++i) {
    char* path = joinPath(run->dir, names[i]);
    struct stat now;
    int changed = 1;
    if (path == NULL || lstat(path, &now) != 0) {
      free(path);
      continue;
    }
    for (k = 0; k < count; ++k)
      if (strcmp(before[k].name, names[i]) == 0) changed = !sameState(&before[k].info, &now);
    if (changed) noteWrote(run, path);
    free(path);
  }
  freeEntries(names);
}

/* The folder a staged documentation goes into: DIR, else DIR/2, DIR/3, ...,
 * the first where none of its entries would replace a different file this
 * run wrote (nor a folder stand under a name it takes for a folder). */
static char* documentationTarget(const struct DocumentationRun* run, char** entries) {
  int n;
  for (n = 1; n < 10000; ++n) {
    char number[16];
    char* target;
    int fits = 1, i;
    snprintf(number, sizeof number, "%d", n);
    target = n == 1 ? strdup(run->dir) : joinPath(run->dir, number);
    if (target == NULL) return NULL;
    /* DIR/n is a folder of its own or not there yet (never a link). */
    {
      struct stat info;
      if (n > 1 && lstat(target, &info) == 0 && !S_ISDIR(info.st_mode)) fits = 0;
    }
    for (i = 0; fits && entries[i] != NULL; ++i) {
      char* from = joinPath(run->staging, entries[i]);
      char* to = joinPath(target, entries[i]);
      struct stat info;
      int isFolder = from != NULL && lstat(from, &info) == 0 && S_ISDIR(info.st_mode);
      if (from == NULL || to == NULL) fits = 0;
      else if (wroteIn(run, to) && (isFolder || !sameContent(from, to))) fits = 0;
      else if (isFolder && lstat(to, &info) == 0) fits = 0;
      free(from);
      free(to);
    }
    if (fits) return target;
    free(target);
  }
  return NULL;
}

/* Why the entry could not be moved, in the words of the library's message. */
static char* movingProblem(const char* dir, const char* path, int error) {
  const char* format =
      error == ELOOP
          ? say("The verification documentation cannot be written into \"%s\": \"%s\" is a symbolic link, refused: "
                "the documentation is never written through a link.",
                "Die Pr\xc3\xbc" "fdokumentation kann nicht in \"%s\" geschrieben werden: \"%s\" ist ein symbolischer "
                "Link, abgelehnt: die Dokumentation wird nie durch einen Link geschrieben.")
          : say("The verification documentation cannot be written into \"%s\": \"%s\": %s.",
                "Die Pr\xc3\xbc" "fdokumentation kann nicht in \"%s\" geschrieben werden: \"%s\": %s.");
  char* shownDir = shownText(dir);
  char* shownPath = shownText(path);
  size_t size = strlen(format) + (shownDir != NULL ? strlen(shownDir) : 0) +
                (shownPath != NULL ? strlen(shownPath) : 0) + 128;
  char* text = malloc(size);
  if (text != NULL)
    snprintf(text, size, format, shownDir != NULL ? shownDir : "", shownPath != NULL ? shownPath : "", causeText(error));
  free(shownDir);
  free(shownPath);
  return text;
}

/* Moves the staged documentation into its folder; run->target names that
 * folder when it is not DIR, run->problem the first entry not moved. */
static void settleDocumentation(struct DocumentationRun* run) {
  char** entries = folderEntries(run->staging);
  char* target = entries != NULL ? documentationTarget(run, entries) : NULL;
  int i;
  if (target != NULL && strcmp(target, run->dir) != 0) {
    struct stat info;
    if ((mkdir(target, 0777) != 0 && errno != EEXIST) || lstat(target, &info) != 0 || !S_ISDIR(info.st_mode)) {
      run->problem = movingProblem(run->dir, target, lstat(target, &info) == 0 && S_ISLNK(info.st_mode) ? ELOOP
                                                      : errno != 0 ? errno : ENOTDIR);
      free(target);
      target = NULL;
    } else {
      run->target = strdup(target);
    }
  }
  /* Each entry that can be moved is; the first that cannot is told. */
  for (i = 0; target != NULL && entries[i] != NULL; ++i) {
    char* from = joinPath(run->staging, entries[i]);
    char* to = joinPath(target, entries[i]);
    struct stat info;
    int error = 0;
    if (from != NULL && to != NULL) {
      /* A link planted under the name is refused, never replaced or followed. */
      if (lstat(to, &info) == 0 && S_ISLNK(info.st_mode)) error = ELOOP;
      else if (rename(from, to) != 0) error = errno;
      else noteWrote(run, to);
      if (error != 0 && run->problem == NULL) run->problem = movingProblem(target, to, error);
    }
    free(from);
    free(to);
  }
  if (entries != NULL && target == NULL && run->problem == NULL) run->problem = movingProblem(run->dir, run->dir, ENOMEM);
  free(target);
  freeEntries(entries);
  removeTree(run->staging);
  free(run->staging);
  run->staging = NULL;
}

static int verifyOneFile(QuorvantAPIContext* ctx, const char* file, const struct VerifyOptions* options,
                         struct DocumentationRun* run) {
  int rc, docu = -1, status, outcome, first = 0;
  char* text;
  char generic[512];
  char* folder = NULL;
  const char* xml = options->xml;
  struct EntryState* before = NULL;
  int beforeCount = 0;
  const int shown = options->ui && hasDisplay();
  if (access(file, R_OK) != 0) {
    printErrorLines(file, causeText(errno));
    return kError;
  }
  /* --data names the data of a detached signature: any other form would
   * verify what it carries (or nothing), never the file named. The
   * environment's QUORVANT_SIGNED_DATA serves all files: the library says
   * where it is not used. */
  if (options->dataFromOption) {
    enum DataUse use = signedDataUse(file);
    if (use != kDataRead) {
      printDataRefused(file, getenv("QUORVANT_SIGNED_DATA"), use);
      return kError;
    }
  }
  /* The online checks run with the documentation. */
  if (xml == NULL && options->online) {
    folder = privateFolder();
    if (folder == NULL) {
      printErrorLines(file, causeText(errno));
      return kError;
    }
    xml = folder;
  }
  /* The first file's documentation is written into DIR; the others' into a
   * private folder there first. */
  if (run != NULL && run->files++ == 0) {
    first = 1;
    before = folderState(run->dir, &beforeCount);
  } else if (run != NULL) {
    run->staging = joinPath(run->dir, ".quorvant-documentation.XXXXXX");
    if (run->staging != NULL && mkdtemp(run->staging) != NULL) {
      xml = run->staging;
    } else {
      /* DIR is not there: the library says why. */
      free(run->staging);
      run->staging = NULL;
    }
  }
  /* The library bounds the online checks; the alarm ends a run that hangs
   * elsewhere. The time a user spends in the result dialog is no online check. */
  gAlarmFolders[0] = folder;
  gAlarmFolders[1] = run != NULL ? run->staging : NULL;
  if (xml != NULL && !shown) alarm((unsigned)options->timeout + kAlarmGraceSeconds);
  rc = xml != NULL ? QuorvantAPIVerifyDocumentation(ctx, file, shown, xml, &docu) : QuorvantAPIVerify(ctx, file, shown);
  alarm(0);
  gAlarmFolders[0] = gAlarmFolders[1] = NULL;
  status = QuorvantAPIFileStatus(ctx, 0);
  text = errorText(ctx);
  if (folder != NULL) {
    removeTree(folder);
    free(folder);
  }
  if (first) {
    noteWrittenSince(run, before, beforeCount);
    for (; beforeCount > 0; --beforeCount) free(before[beforeCount - 1].name);
  }
  free(before);
  if (run != NULL && run->staging != NULL) settleDocumentation(run);
  putShownLine(file);
  if (run != NULL && run->target != NULL) {
    printf("  %s: ", say("documentation", "Dokumentation"));
    putShown(run->target);
    printf(" (%s)\n", say("an earlier file of this run wrote files of the same names into the folder of --xml",
                          "eine fr\xc3\xbchere Datei dieses Laufs hat Dateien gleichen Namens in den Ordner von "
                          "--xml geschrieben"));
  }
  /* -1: the verification did not run (a directory, an unusable --xml folder):
   * the file has no signers to tell of. */
  if (rc == 0 || status != -1) {
    int count = QuorvantAPIGetSignerCount(ctx, file);
    printf("  %s: %d\n", say("signers", "Signierer"), count < 0 ? 0 : count);
  }
  firstLine(text != NULL ? text : "", generic, sizeof generic);
  if (rc != 0 && (status == 3 || status == -1)) outcome = kError;
  else if (rc != 0) outcome = kNotValid;
  else if (xml != NULL) outcome = docu == 0 ? kVerified : docu == 2 ? kLocallyOnly : kNotValid;
  else outcome = strcmp(generic, locallyOnlyText()) == 0 ? kLocallyOnly : kVerified;
  /* A file of the documentation not written is an error of the run. */
  if (run != NULL && run->problem != NULL) {
    outcome = kError;
    firstLine(run->problem, generic, sizeof generic);
  }
  /* The generic text stands on the verdict line; the rest per signer. */
  if (text != NULL) {
    const char* rest = text + strcspn(text, "\n");
    if (rc == 0 && strcmp(generic, locallyOnlyText()) != 0) rest = text;
    printVerdictLines(rest);
  }
  printf("  %s: %s%s%s\n", say("result", "Ergebnis"), outcomeText(outcome),
         (rc != 0 || outcome == kError) && *generic ? " - " : "", rc != 0 || outcome == kError ? generic : "");
  free(text);
  if (run != NULL) {
    free(run->target);
    free(run->problem);
    run->target = run->problem = NULL;
  }
  return outcome;
}

/* Error before not valid before locally only before verified: after an
 * error the run is incomplete (a CRL or certificate not handed over can
 * itself make a file not valid); each file's result line tells its own. */
static int worseOutcome(int a, int b) {
  static const int rank[] = {0, 2, 3, 1};
  return rank[b] > rank[a] ? b : a;
}

static void onTimeout(int signal) {
  int i;
  (void)signal;
  /* Nothing half-made stays: the private folders of the file go. */
  for (i = 0; i < 2; ++i)
    if (gAlarmFolders[i] != NULL) removeTree(gAlarmFolders[i]);
  static const char english[] = "quorvant verify: online checks exceeded the time limit\n";
  static const char deutsch[] = "quorvant verify: die Online-Pr\xc3\xbc" "fungen haben das Zeitlimit \xc3\xbc" "berschritten\n";
  const char* text = german ? deutsch : english;
  if (write(2, text, strlen(text)) < 0) _exit(kError);
  _exit(kError);
}

static int verifyCommand(int argc, char** argv) {
  struct VerifyOptions options;
  int done = 0, overall = kVerified, i;
  struct DocumentationRun run;
  const char* data = NULL;
  char* inherited = NULL;
  QuorvantAPIContext* ctx;
  if (parseVerifyOptions(argc, argv, &options) != 0) return kError;
  if (options.files == 0) {
    usage("verify");
    return kError;
  }
  if (options.ui && !hasDisplay())
    sayNoDisplay("verify", "the result dialog is not shown", "der Ergebnisdialog wird nicht gezeigt");
  signal(SIGALRM, onTimeout);
  {
    char seconds[16];
    snprintf(seconds, sizeof seconds, "%d", options.timeout);
    setenv("QUORVANT_ONLINE_TIMEOUT", seconds, 1);
  }
  ctx = QuorvantAPIAcquireContext();
  if (ctx == NULL) return kError;
  memset(&run, 0, sizeof run);
  run.dir = options.xml;
  /* QUORVANT_SIGNED_DATA from the environment serves every file that no
   * --data names its own. */
  inherited = getenv("QUORVANT_SIGNED_DATA") != NULL ? strdup(getenv("QUORVANT_SIGNED_DATA")) : NULL;
  unsetenv("QUORVANT_SIGNED_DATA");
  startProgress();
  for (i = 0; i < argc; ++i) {
    if (strcmp(argv[i], "--crl") == 0 || strcmp(argv[i], "--cert") == 0) {
      overall = worseOutcome(overall, handOver(ctx, argv[i] + 2, argv[i + 1]));
      ++i;
      continue;
    }
    if (strcmp(argv[i], "--data") == 0) {
      data = argv[i + 1];
      ++i;
      continue;
    }
    if (takesValue(kVerifyOptions, argv[i])) {
      ++i;
      continue;
    }
    if (isOption(argv[i])) continue;
    progress(done, options.files, argv[i]);
    options.dataFromOption = data != NULL;
    if (data != NULL || inherited != NULL) setenv("QUORVANT_SIGNED_DATA", data != NULL ? data : inherited, 1);
    else unsetenv("QUORVANT_SIGNED_DATA");
    overall = worseOutcome(overall, verifyOneFile(ctx, argv[i], &options, options.xml != NULL ? &run : NULL));
    unsetenv("QUORVANT_SIGNED_DATA");
    data = NULL;
    ++done;
    progress(done, options.files, argv[i]);
  }
  stopProgress();
  free(inherited);
  for (i = 0; i < run.count; ++i) free(run.paths[i]);
  free(run.paths);
  QuorvantAPIFreeContext(ctx);
  printf("%s: %s\n", say("overall", "gesamt"), outcomeText(overall));
  return overall;
}

static int reportJob(QuorvantAPIContext* ctx, int rc) {
  char* text;
  char* status;
  stopProgress();
  text = rc == 0 ? fileStatusText(ctx, 0) : errorText(ctx);
  status = rc == 0 ? NULL : fileStatusText(ctx, 0);
  printf("%s%s%s\n", rc == 0 ? "ok" : say("failed", "fehlgeschlagen"), text && *text ? ": " : "", text ? text : "");
  /* The message may hold the file's status text already. */
  if (status != NULL && *status && (text == NULL || strstr(text, status) == NULL)) printf("  %s\n", status);
  free(text);
  free(status);
  QuorvantAPIFreeContext(ctx);
  return rc == 0 ? 0 : 1;
}

static int signCommand(int argc, char** argv) {
  const char* format = "p7m";
  const char* in = NULL;
  const char* out = NULL;
  int ui = 0, i;
  QuorvantAPIContext* ctx;
  for (i = 0; i < argc; ++i) {
    if (strcmp(argv[i], "--format") == 0) format = argv[++i];
    else if (strcmp(argv[i], "--ui") == 0) ui = 1;
    else if (in == NULL) in = argv[i];
    else if (out == NULL) out = argv[i];
    else return usage("sign"), 2;
  }
  if (in == NULL) return usage("sign"), 2;
  if (ui && !hasDisplay())
    sayNoDisplay("sign", "the PIN entry dialog is not shown", "der Dialog zur PIN-Eingabe wird nicht gezeigt");
  ctx = QuorvantAPIAcquireContext();
  if (ctx == NULL) return 2;
  startProgress();
  return reportJob(ctx, QuorvantAPISign(ctx, in, out != NULL ? out : "", format, ui));
}

/* NULL for a file larger than kMaxFileBytes too. */
static unsigned char* readAll(const char* path, int* size) {
  FILE* f = fopen(path, "rb");
  unsigned char* data = NULL;
  long n;
  if (f == NULL) return NULL;
  if (fseek(f, 0, SEEK_END) == 0 && (n = ftell(f)) > 0 && n <= kMaxFileBytes && fseek(f, 0, SEEK_SET) == 0) {
    data = malloc((size_t)n);
    if (data != NULL && fread(data, 1, (size_t)n, f) != (size_t)n) {
      free(data);
      data = NULL;
    }
    *size = (int)n;
  }
  fclose(f);
  return data;
}

/* The password of --password-file: the file's first line, without its line
 * end (a pipe serves too); NULL (after a message) when it cannot be read or
 * holds no password. */
enum { kMaxPasswordBytes = 4096 };

static char* passwordFromFile(const char* path) {
  const char* problem = inputProblem(path);
  char line[kMaxPasswordBytes + 1];
  size_t n = 0;
  int c = EOF, any = 0;
  char* password = NULL;
  FILE* f = problem == NULL ? fopen(path, "rb") : NULL;
  if (problem == NULL && f == NULL) problem = causeText(errno);
  if (f != NULL) {
    /* Unbuffered: no copy of the password stays in a stdio buffer. */
    setvbuf(f, NULL, _IONBF, 0);
    while (n <= kMaxPasswordBytes && (c = getc(f)) != EOF && c != '\n' && c != '\r' && c != '\0') line[n++] = (char)c;
    any = n > 0 || c != EOF;
    if (ferror(f)) problem = causeText(errno);
    else if (!any) problem = say("the file is empty: it holds no password",
                                 "die Datei ist leer: sie enth\xc3\xa4lt kein Passwort");
    else if (n == 0) problem = say("its first line is empty: it holds no password",
                                   "ihre erste Zeile ist leer: sie enth\xc3\xa4lt kein Passwort");
    else if (n > kMaxPasswordBytes) problem = say("its first line is too long for a password (over 4096 bytes)",
                                                  "ihre erste Zeile ist zu lang f\xc3\xbcr ein Passwort (\xc3\xbc" "ber 4096 Bytes)");
    fclose(f);
  }
  if (problem == NULL) password = strndup(line, n);
  memset(line, 0, sizeof line);
  if (problem != NULL) {
    fputs("quorvant encrypt: ", stderr);
    putShownTo(stderr, path);
    fprintf(stderr, ": %s\n", problem);
  }
  return password;
}

static STACK_OF(X509)* certificatesOf(const char* path);

/* --to FILE: every certificate of the file (one DER certificate, or each of
 * a PEM bundle) is a recipient; 0 after saying why the file gives none (a
 * CRL, a key, anything else: the same words and exit). */
static int addRecipients(const char* path, unsigned char** certs, int* sizes, int* count, int most) {
  const char* problem = inputProblem(path);
  STACK_OF(X509)* found = problem == NULL ? certificatesOf(path) : NULL;
  int i, ok = found != NULL;
  if (found == NULL) {
    fputs("quorvant encrypt: ", stderr);
    putShownTo(stderr, path);
    fprintf(stderr, ": %s\n",
            problem != NULL ? problem
                            : say("not a certificate (DER or PEM expected)", "kein Zertifikat (DER oder PEM erwartet)"));
  } else if (*count + sk_X509_num(found) > most) {
    fprintf(stderr, "quorvant encrypt: %s %d %s\n", say("more than", "mehr als"), most,
            say("recipients", "Empf\xc3\xa4nger"));
    ok = 0;
  }
  for (i = 0; ok && i < sk_X509_num(found); ++i) {
    unsigned char* der = NULL;
    int size = i2d_X509(sk_X509_value(found, i), &der);
    certs[*count] = size > 0 ? malloc((size_t)size) : NULL;
    if (certs[*count] == NULL) {
      ok = 0;
    } else {
      memcpy(certs[*count], der, (size_t)size);
      sizes[(*count)++] = size;
    }
    OPENSSL_free(der);
  }
  if (found != NULL) sk_X509_pop_free(found, X509_free);
  return ok;
}

static int encryptCommand(int argc, char** argv) {
  char* password = NULL;
  int passwordGiven = 0;
  const char* in = NULL;
  const char* out = NULL;
  unsigned char* certs[64];
  int sizes[64];
  int count = 0, i, rc;
  QuorvantAPIContext* ctx;
  for (i = 0; i < argc; ++i) {
    if (strcmp(argv[i], "--password") == 0 || strcmp(argv[i], "--password-file") == 0) {
      int fromFile = argv[i][10] == '-';
      if (passwordGiven++) return usage("encrypt"), 2;
      if (fromFile) {
        password = passwordFromFile(argv[++i]);
        if (password == NULL) return 2;
      } else {
        /* Kept for callers that pass it; the copy other users may read in the
         * process list is blanked at once. */
        password = strdup(argv[++i]);
        memset(argv[i], 0, strlen(argv[i]));
        if (password == NULL) return 2;
      }
    } else if (strcmp(argv[i], "--to") == 0) {
      if (!addRecipients(argv[++i], certs, sizes, &count, (int)(sizeof certs / sizeof certs[0]))) {
        for (i = 0; i < count; ++i) free(certs[i]);
        return 2;
      }
    } else if (in == NULL) {
      in = argv[i];
    } else if (out == NULL) {
      out = argv[i];
    } else {
      return usage("encrypt"), 2;
    }
  }
  /* Without recipients and without a password option: the environment's. */
  if (!passwordGiven && count == 0 && getenv("QUORVANT_PASSWORD") != NULL) {
    password = strdup(getenv("QUORVANT_PASSWORD"));
    passwordGiven = password != NULL;
  }
  if (in == NULL || out == NULL || !passwordGiven == (count == 0)) return usage("encrypt"), 2;
  ctx = QuorvantAPIAcquireContext();
  if (ctx == NULL) return 2;
  startProgress();
  rc = password != NULL ? QuorvantAPIEncryptSymetric(ctx, in, out, 0, password)
                        : QuorvantAPIEncryptAsymetric(ctx, in, out, 0, count, sizes,
                                                      (const unsigned char* const*)certs);
  for (i = 0; i < count; ++i) free(certs[i]);
  if (password != NULL) {
    memset(password, 0, strlen(password));
    free(password);
  }
  return reportJob(ctx, rc);
}

static int exportCommand(int argc, char** argv) {
  QuorvantAPIContext* ctx;
  if (argc != 2) return usage("export"), 2;
  ctx = QuorvantAPIAcquireContext();
  if (ctx == NULL) return 2;
  startProgress();
  return reportJob(ctx, QuorvantAPIExport(ctx, argv[0], argv[1]));
}

static int infoCommand(int argc, char** argv) {
  int i, rc = 0;
  QuorvantAPIContext* ctx;
  if (argc == 0) return usage("info"), 2;
  ctx = QuorvantAPIAcquireContext();
  if (ctx == NULL) return 2;
  for (i = 0; i < argc; ++i) {
    const char* problem = inputProblem(argv[i]);
    if (problem != NULL) {
      putShown(argv[i]);
      printf(": %s\n", problem);
      rc = 2;
      continue;
    }
    QuorvantAPIResetContext(ctx);
    if (QuorvantAPIGetSignerCount(ctx, argv[i]) < 0) {
      putShown(argv[i]);
      printf(": %s\n", say("cannot be read as a signed file", "nicht als signierte Datei lesbar"));
      rc = 2;
      continue;
    }
    putShownLine(argv[i]);
    if (!printSigners(ctx, argv[i])) rc = 2;
  }
  QuorvantAPIFreeContext(ctx);
  return rc;
}

/* --lang de|en (any command): the host's and the library's texts in that
 * language (set before the first context). Taken out of argv. */
static int useChosenLanguage(int* argc, char** argv) {
  int i, kept = 0;
  for (i = 0; i < *argc; ++i) {
    if (strcmp(argv[i], "--lang") != 0) {
      argv[kept++] = argv[i];
      continue;
    }
    if (i + 1 >= *argc || (strcmp(argv[i + 1], "de") != 0 && strcmp(argv[i + 1], "en") != 0)) {
      fprintf(stderr, "quorvant: --lang needs de or en / --lang braucht de oder en\n");
      return 0;
    }
    german = strcmp(argv[++i], "de") == 0;
    setenv("QUORVANT_LANGUAGE", german ? "DE" : "EN", 1);
  }
  *argc = kept;
  return 1;
}

/* ---- trust -------------------------------------------------------------
 * The trusted issuers of the installation the host uses: the folder
 * certificates/issuer_certificates of the installation directory the
 * registry names, else of the host's own folder, as the library reads them. */

/* The registry's installation directory, decoded (%XX escapes), into dir. */
static int registryInstallation(char* dir, size_t size) {
  const char* base = getenv("QUORVANT_REGISTRY_DIR");
  char path[PATH_MAX];
  char line[PATH_MAX + 64];
  int inKey = 0, found = 0;
  FILE* f;
  snprintf(path, sizeof path, "%s/local-machine.reg", base != NULL && *base ? base : "/etc/quorvant/registry");
  f = fopen(path, "r");
  if (f == NULL) return 0;
  while (!found && fgets(line, sizeof line, f) != NULL) {
    size_t n = strcspn(line, "\r\n");
    line[n] = '\0';
    if (line[0] == '[') {
      inKey = strcasecmp(line, "[SOFTWARE\\Quorvant]") == 0;
    } else if (inKey && strncasecmp(line, "Quorvant=", 9) == 0) {
      const char* from = line + 9;
      size_t out = 0;
      while (*from && out + 1 < size) {
        unsigned int byte;
        if (from[0] == '%' && sscanf(from + 1, "%2x", &byte) == 1) {
          dir[out++] = (char)byte;
          from += 3;
        } else {
          dir[out++] = *from++;
        }
      }
      dir[out] = '\0';
      found = out > 0;
    }
  }
  fclose(f);
  return found;
}

static int sameEntry(const char* a, const char* b) {
  struct stat sa, sb;
  return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

/* Where the library reads an entry of its installation (a file or folder
 * such as "Quorvant.pob"): in the installation it takes when that holds the
 * entry, else in the host's own folder. The installation is the registry's,
 * unless the registry is the host's own installed one and names another
 * place (a copy of an installation) or a place without the main application
 * (a moved one); then the host's own folder, as the library does. */
static int installationEntry(const char* entry, char* path, size_t size) {
  char dir[PATH_MAX], own[PATH_MAX], probe[PATH_MAX + 32];
  const char* base = getenv("QUORVANT_REGISTRY_DIR");
  struct stat st;
  ssize_t n = readlink("/proc/self/exe", own, sizeof own - 1);
  int ownRegistry = 0;
  if (n <= 0) return 0;
  own[n] = '\0';
  if (strrchr(own, '/') != NULL) *strrchr(own, '/') = '\0';
  snprintf(probe, sizeof probe, "%s/registry", own);
  ownRegistry = base != NULL && *base && sameEntry(base, probe);
  if (registryInstallation(dir, sizeof dir)) {
    snprintf(probe, sizeof probe, "%s/Quorvant", dir);
    if (!(ownRegistry && (!sameEntry(dir, own) || stat(probe, &st) != 0))) {
      size_t n = strlen(dir);
      snprintf(path, size, "%s%s%s", dir, n > 0 && dir[n - 1] == '/' ? "" : "/", entry);
      if (stat(path, &st) == 0) return 1;
    }
  }
  snprintf(path, size, "%s/%s", own, entry);
  return 1;
}

static int issuerFolder(char* folder, size_t size) {
  return installationEntry("certificates/issuer_certificates", folder, size);
}

/* The element as a PrintableString equal to text. */
static int isPrintable(const ASN1_TYPE* value, const char* text) {
  return value != NULL && value->type == V_ASN1_PRINTABLESTRING &&
         value->value.printablestring->length == (int)strlen(text) &&
         memcmp(value->value.printablestring->data, text, strlen(text)) == 0;
}

/* The Language value of the settings object at path is "DE". The object is
 * a DER SET of {name, type, value} sequences; a value is the DER of a
 * PrintableString in an OCTET STRING. A file the library could not read as
 * a whole (any element of another form) says nothing. */
static int settingsSayGerman(const char* path) {
  int size = 0, german = 0, readable = 1, i;
  unsigned char* data = readAll(path, &size);
  const unsigned char* from = data;
  ASN1_SEQUENCE_ANY* pairs = data != NULL ? d2i_ASN1_SET_ANY(NULL, &from, size) : NULL;
  for (i = 0; pairs != NULL && readable && i < sk_ASN1_TYPE_num(pairs); ++i) {
    const ASN1_TYPE* element = sk_ASN1_TYPE_value(pairs, i);
    const unsigned char* inner;
    ASN1_SEQUENCE_ANY* pair = NULL;
    if (element->type == V_ASN1_SEQUENCE) {
      inner = element->value.sequence->data;
      pair = d2i_ASN1_SEQUENCE_ANY(NULL, &inner, element->value.sequence->length);
    }
    readable = pair != NULL && sk_ASN1_TYPE_num(pair) == 3 &&
               sk_ASN1_TYPE_value(pair, 0)->type == V_ASN1_PRINTABLESTRING &&
               sk_ASN1_TYPE_value(pair, 1)->type == V_ASN1_INTEGER &&
               sk_ASN1_TYPE_value(pair, 2)->type == V_ASN1_OCTET_STRING;
    if (readable && isPrintable(sk_ASN1_TYPE_value(pair, 0), "Language")) {
      const ASN1_OCTET_STRING* octets = sk_ASN1_TYPE_value(pair, 2)->value.octet_string;
      const unsigned char* text = octets->data;
      ASN1_TYPE* value = d2i_ASN1_TYPE(NULL, &text, octets->length);
      german = isPrintable(value, "DE");
      ASN1_TYPE_free(value);
    }
    sk_ASN1_TYPE_pop_free(pair, ASN1_TYPE_free);
  }
  readable = readable && pairs != NULL && from == data + size;
  sk_ASN1_TYPE_pop_free(pairs, ASN1_TYPE_free);
  free(data);
  ERR_clear_error();
  return readable && german;
}

/* Without --lang the host speaks as the library does: the language the
 * environment chooses (QUORVANT_LANGUAGE), else the settings object's. */
static void useLibraryLanguage(void) {
  const char* chosen = getenv("QUORVANT_LANGUAGE");
  char path[PATH_MAX + 32];
  if (chosen != NULL && *chosen) german = strcasecmp(chosen, "DE") == 0;
  else if (installationEntry("Quorvant.pob", path, sizeof path)) german = settingsSayGerman(path);
}

static int hasCertificateEnding(const char* name) {
  static const char* const endings[] = {".cer", ".crt", ".der", ".pem"};
  const char* dot = strrchr(name, '.');
  size_t i;
  if (dot == NULL) return 0;
  for (i = 0; i < sizeof endings / sizeof endings[0]; ++i)
    if (strcasecmp(dot, endings[i]) == 0) return 1;
  return 0;
}

/* The certificates of a file: one DER certificate, or every certificate of
 * a PEM file (a bundle); NULL when it holds none or anything else. */
static STACK_OF(X509)* certificatesOf(const char* path) {
  int size = 0;
  unsigned char* data = readAll(path, &size);
  STACK_OF(X509)* found = sk_X509_new_null();
  const unsigned char* from = data;
  X509* cert;
  if (data == NULL || found == NULL) {
    free(data);
    sk_X509_free(found);
    return NULL;
  }
  cert = d2i_X509(NULL, &from, size);
  if (cert != NULL && from == data + size) {
    sk_X509_push(found, cert);
  } else {
    BIO* bio = BIO_new_mem_buf(data, size);
    X509_free(cert);
    while (bio != NULL && (cert = PEM_read_bio_X509(bio, NULL, NULL, NULL)) != NULL) sk_X509_push(found, cert);
    BIO_free(bio);
    ERR_clear_error();
  }
  free(data);
  if (sk_X509_num(found) == 0) {
    sk_X509_free(found);
    return NULL;
  }
  return found;
}

/* SHA-256 of the DER bytes, as 64 hex digits. */
static void fingerprintOf(X509* cert, char out[65]) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0, i;
  out[0] = '\0';
  if (!X509_digest(cert, EVP_sha256(), md, &n)) return;
  for (i = 0; i < n && i < 32; ++i) sprintf(out + 2 * i, "%02X", md[i]);
}

/* The subject, one line, control characters escaped. */
static void subjectOf(X509* cert, char* out, size_t size) {
  BIO* bio = BIO_new(BIO_s_mem());
  int n;
  out[0] = '\0';
  if (bio == NULL) return;
  X509_NAME_print_ex(bio, X509_get_subject_name(cert), 0,
                     (XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) | ASN1_STRFLGS_ESC_CTRL);
  n = BIO_read(bio, out, (int)size - 1);
  out[n > 0 ? n : 0] = '\0';
  BIO_free(bio);
}

/* A fingerprint as the user may type it: hex digits, with or without
 * colons, any case; the 64 digits in upper case, or 0. */
static int typedFingerprint(const char* text, char out[65]) {
  size_t n = 0;
  for (; *text; ++text) {
    if (*text == ':') continue;
    if (!isxdigit((unsigned char)*text) || n == 64) return 0;
    out[n++] = (char)toupper((unsigned char)*text);
  }
  out[n] = '\0';
  return n == 64;
}

/* The file name under which the index-th certificate of a file is kept: the
 * file's own last component (a PEM or unknown ending becomes .cer: the
 * folder holds DER); the second and later of a bundle get -2, -3, ... */
static void trustedName(const char* path, int index, char* name, size_t size) {
  const char* base = strrchr(path, '/');
  const char* dot;
  int stem, keepEnding;
  base = base != NULL ? base + 1 : path;
  dot = strrchr(base, '.');
  keepEnding = hasCertificateEnding(base) && strcasecmp(dot, ".pem") != 0;
  stem = (int)(hasCertificateEnding(base) ? (size_t)(dot - base) : strlen(base));
  if (index == 0) snprintf(name, size, "%.*s%s", stem, base, keepEnding ? dot : ".cer");
  else snprintf(name, size, "%.*s-%d.cer", stem, base, index + 1);
}

/* What stands in the folder: per certificate file its name, fingerprint and
 * subject; a file with a certificate's ending that holds none has an empty
 * fingerprint. */
struct TrustedEntry {
  char name[256];
  char fingerprint[65];
  char subject[512];
};

static int readTrusted(const char* folder, struct TrustedEntry** entries) {
  DIR* d = opendir(folder);
  struct dirent* e;
  int count = 0, room = 0;
  *entries = NULL;
  if (d == NULL) return -1;
  while ((e = readdir(d)) != NULL) {
    char path[PATH_MAX * 2];
    STACK_OF(X509)* certs;
    struct TrustedEntry* entry;
    if (e->d_name[0] == '.' || !hasCertificateEnding(e->d_name) || strlen(e->d_name) >= sizeof entry->name) continue;
    if (count == room) {
      struct TrustedEntry* more = realloc(*entries, sizeof **entries * (size_t)(room = room * 2 + 8));
      if (more == NULL) break;
      *entries = more;
    }
    entry = &(*entries)[count++];
    memset(entry, 0, sizeof *entry);
    snprintf(entry->name, sizeof entry->name, "%s", e->d_name);
    snprintf(path, sizeof path, "%s/%s", folder, e->d_name);
    certs = certificatesOf(path);
    if (certs != NULL) {
      fingerprintOf(sk_X509_value(certs, 0), entry->fingerprint);
      subjectOf(sk_X509_value(certs, 0), entry->subject, sizeof entry->subject);
      sk_X509_pop_free(certs, X509_free);
    }
  }
  closedir(d);
  return count;
}

static int byName(const void* a, const void* b) {
  return strcmp(((const struct TrustedEntry*)a)->name, ((const struct TrustedEntry*)b)->name);
}

static int trustList(const char* folder) {
  struct TrustedEntry* entries;
  int count = readTrusted(folder, &entries), i;
  if (count < 0) {
    fprintf(stderr, "quorvant trust: %s: %s\n", folder, causeText(errno));
    return 2;
  }
  qsort(entries, (size_t)count, sizeof *entries, byName);
  printf("%s\n", folder);
  for (i = 0; i < count; ++i) {
    if (entries[i].fingerprint[0] == '\0')
      printf("  %s  (%s)\n", entries[i].name, say("not a certificate: not trusted", "kein Zertifikat: nicht vertraut"));
    else
    {
      printf("  %s  SHA-256 %s  ", entries[i].name, entries[i].fingerprint);
      putShown(entries[i].subject);
      putchar('\n');
    }
  }
  free(entries);
  return 0;
}

/* trust add [--end-entity] CERT: every certificate of the file, each
 * checked first; nothing is written unless all can be added. */
static int trustAdd(const char* folder, const char* path, int endEntity) {
  const char* problem = inputProblem(path);
  STACK_OF(X509)* certs;
  struct TrustedEntry* entries = NULL;
  int count, i, k, rc = 0;
  if (problem != NULL) {
    fprintf(stderr, "quorvant trust: %s: %s\n", path, problem);
    return 2;
  }
  certs = certificatesOf(path);
  if (certs == NULL) {
    fprintf(stderr, "quorvant trust: %s: %s\n", path,
            say("not a certificate (DER or PEM expected)", "kein Zertifikat (DER oder PEM erwartet)"));
    return 2;
  }
  count = readTrusted(folder, &entries);
  if (count < 0) {
    fprintf(stderr, "quorvant trust: %s: %s\n", folder, causeText(errno));
    sk_X509_pop_free(certs, X509_free);
    return 2;
  }
  for (i = 0; i < sk_X509_num(certs); ++i) {
    X509* cert = sk_X509_value(certs, i);
    char fingerprint[65], subject[512], name[PATH_MAX], target[PATH_MAX * 2];
    fingerprintOf(cert, fingerprint);
    subjectOf(cert, subject, sizeof subject);
    trustedName(path, i, name, sizeof name);
    snprintf(target, sizeof target, "%s/%s", folder, name);
    if (!endEntity && X509_check_ca(cert) == 0) {
      fprintf(stderr, "quorvant trust: %s: %s\n", subject,
              say("is not a CA certificate (an end-entity certificate); to trust it as an anchor anyway, "
                  "add it with --end-entity",
                  "ist kein CA-Zertifikat (ein Endnutzer-Zertifikat); um ihm dennoch als Anker zu vertrauen, "
                  "mit --end-entity hinzuf\xc3\xbcgen"));
      rc = 2;
    }
    int trusted = 0;
    for (k = 0; k < count; ++k) {
      if (strcmp(entries[k].fingerprint, fingerprint) == 0) {
        fprintf(stderr, "quorvant trust: %s: %s %s\n", subject, say("is already trusted as", "ist schon vertraut als"),
                entries[k].name);
        trusted = 1;
        rc = 2;
      }
    }
    for (k = 0; k < i; ++k) {
      char earlier[65];
      fingerprintOf(sk_X509_value(certs, k), earlier);
      if (strcmp(earlier, fingerprint) == 0) {
        fprintf(stderr, "quorvant trust: %s: %s\n", subject, say("stands twice in the file", "steht zweimal in der Datei"));
        rc = 2;
      }
    }
    /* The file of the certificate trusted already was named above. */
    if (!trusted && access(target, F_OK) == 0) {
      fprintf(stderr, "quorvant trust: %s %s\n", target,
              say("exists; remove it first", "existiert; zuerst entfernen"));
      rc = 2;
    }
  }
  for (i = 0; rc == 0 && i < sk_X509_num(certs); ++i) {
    X509* cert = sk_X509_value(certs, i);
    unsigned char* der = NULL;
    int size = i2d_X509(cert, &der);
    char name[PATH_MAX], target[PATH_MAX * 2], fingerprint[65];
    FILE* f;
    int ok;
    trustedName(path, i, name, sizeof name);
    snprintf(target, sizeof target, "%s/%s", folder, name);
    /* DER under a DER ending, as the Windows build's folder holds them. */
    f = size > 0 ? fopen(target, "wbx") : NULL;
    ok = f != NULL && fwrite(der, 1, (size_t)size, f) == (size_t)size;
    if (f != NULL && fclose(f) != 0) ok = 0;
    OPENSSL_free(der);
    if (!ok) {
      fprintf(stderr, "quorvant trust: %s %s: %s\n", say("cannot write", "nicht schreibbar:"), target, causeText(errno));
      remove(target);
      rc = 2;
      break;
    }
    fingerprintOf(cert, fingerprint);
    printf("%s: %s  SHA-256 %s\n", say("trusted", "vertraut"), target, fingerprint);
  }
  free(entries);
  sk_X509_pop_free(certs, X509_free);
  return rc;
}

/* trust remove NAME|FINGERPRINT: a name as list shows it (the ending may be
 * left out) or a certificate's SHA-256 fingerprint. */
static int trustRemove(const char* folder, const char* what) {
  struct TrustedEntry* entries;
  int count = readTrusted(folder, &entries), i, removed = 0;
  char fingerprint[65];
  int byFingerprint = typedFingerprint(what, fingerprint);
  if (count < 0) {
    fprintf(stderr, "quorvant trust: %s: %s\n", folder, causeText(errno));
    return 2;
  }
  for (i = 0; i < count; ++i) {
    const char* name = entries[i].name;
    size_t stem = (size_t)(strrchr(name, '.') - name);
    int match = byFingerprint ? strcmp(entries[i].fingerprint, fingerprint) == 0
                              : strcmp(name, what) == 0 || (strlen(what) == stem && strncmp(name, what, stem) == 0);
    char target[PATH_MAX * 2];
    if (!match) continue;
    snprintf(target, sizeof target, "%s/%s", folder, name);
    if (unlink(target) != 0) {
      fprintf(stderr, "quorvant trust: %s %s: %s\n", say("cannot remove", "nicht entfernbar:"), target, causeText(errno));
      free(entries);
      return 2;
    }
    printf("%s: %s\n", say("removed", "entfernt"), target);
    ++removed;
  }
  free(entries);
  if (removed == 0) {
    fprintf(stderr, "quorvant trust: %s: %s %s\n", what,
            say("no trusted certificate of that name or fingerprint in", "kein vertrautes Zertifikat dieses Namens oder Fingerabdrucks in"),
            folder);
    return 2;
  }
  return 0;
}

static int trustCommand(int argc, char** argv) {
  char folder[PATH_MAX];
  if (argc < 1 || !issuerFolder(folder, sizeof folder)) return usage("trust"), 2;
  if (strcmp(argv[0], "list") == 0 && argc == 1) return trustList(folder);
  if (strcmp(argv[0], "add") == 0 && argc == 2) return trustAdd(folder, argv[1], 0);
  if (strcmp(argv[0], "add") == 0 && argc == 3 && strcmp(argv[1], "--end-entity") == 0)
    return trustAdd(folder, argv[2], 1);
  if (strcmp(argv[0], "remove") == 0 && argc == 2) return trustRemove(folder, argv[1]);
  return usage("trust"), 2;
}

/* --trust CERT (any command, repeatable): the certificate is trusted as an
 * installed issuer for this run only. The options are taken out of argv. */
static int useTrustOptions(int* argc, char** argv) {
  static char list[8192];
  int i, kept = 0;
  size_t used = 0;
  for (i = 0; i < *argc; ++i) {
    if (strcmp(argv[i], "--trust") == 0) {
      char full[PATH_MAX];
      int size = 0;
      unsigned char* der;
      if (i + 1 >= *argc) {
        fprintf(stderr, "quorvant: --trust %s\n", say("needs a certificate file", "braucht eine Zertifikatsdatei"));
        return 0;
      }
      der = readCertificateFile("--trust", argv[i + 1], &size);
      if (der == NULL) return 0;
      free(der);
      if (realpath(argv[i + 1], full) == NULL || used + strlen(full) + 2 > sizeof list) return 0;
      used += (size_t)snprintf(list + used, sizeof list - used, "%s%s", used ? ":" : "", full);
      ++i;
    } else {
      argv[kept++] = argv[i];
    }
  }
  *argc = kept;
  if (used > 0) setenv("QUORVANT_TRUST_FILES", list, 1);
  return 1;
}

/* --quiet (any command): no progress bar. Taken out of argv. */
static void useQuietOption(int* argc, char** argv) {
  int i, kept = 0;
  for (i = 0; i < *argc; ++i) {
    if (strcmp(argv[i], "--quiet") == 0) quiet = 1;
    else argv[kept++] = argv[i];
  }
  *argc = kept;
}

struct Command {
  const char* name;
  const struct Option* options;
  int (*run)(int argc, char** argv);
};

static const struct Command kCommands[] = {
    {"verify", kVerifyOptions, verifyCommand},   {"sign", kSignOptions, signCommand},
    {"encrypt", kEncryptOptions, encryptCommand}, {"export", kNoOptions, exportCommand},
    {"info", kNoOptions, infoCommand},            {"trust", kTrustOptions, trustCommand},
};

/* True when arg is an option that a value follows, of any command (or
 * --lang, --trust). */
static int takesValueAnywhere(const char* arg) {
  size_t i;
  if (strcmp(arg, "--lang") == 0 || strcmp(arg, "--trust") == 0) return 1;
  for (i = 0; i < sizeof kCommands / sizeof kCommands[0]; ++i)
    if (takesValue(kCommands[i].options, arg)) return 1;
  return 0;
}

/* "--" ends the options: every argument after it is a file, even one that
 * begins with "-" (it is passed on as ./NAME, the same file). A "--" that
 * stands as an option's value stays that value. */
static void endOptionsAtDoubleDash(int* argc, char** argv) {
  int i, k;
  for (i = 1; i < *argc; ++i) {
    if (strcmp(argv[i], "--") != 0) {
      if (takesValueAnywhere(argv[i])) ++i;
      continue;
    }
    for (k = i; k + 1 < *argc; ++k) argv[k] = argv[k + 1];
    argv[--*argc] = NULL;
    for (k = i; k < *argc; ++k) {
      if (argv[k][0] != '-') continue;
      char* path = malloc(strlen(argv[k]) + 3);
      if (path == NULL) continue;
      sprintf(path, "./%s", argv[k]);
      argv[k] = path;  /* lives as long as the process */
    }
    return;
  }
}

static const struct Command* findCommand(const char* name) {
  size_t i;
  for (i = 0; i < sizeof kCommands / sizeof kCommands[0]; ++i)
    if (strcmp(name, kCommands[i].name) == 0) return &kCommands[i];
  return NULL;
}

int main(int argc, char** argv) {
  const struct Command* command;
  useInstalledRegistry();
  useLibraryLanguage();
  endOptionsAtDoubleDash(&argc, argv);
  /* --lang and --quiet may stand before the command as after it. */
  if (!useChosenLanguage(&argc, argv)) return 2;
  useQuietOption(&argc, argv);
  if (argc >= 2 && strcmp(argv[1], "--version") == 0) {
    printf("quorvant %s\n", QV_VERSION);
    return 0;
  }
  if (argc < 2 || strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0) return usage(NULL), argc < 2 ? 2 : 0;
  command = findCommand(argv[1]);
  if (command == NULL) {
    fprintf(stderr, "quorvant: %s %s\n", say("unknown command", "unbekannter Befehl"), argv[1]);
    usage(NULL);
    return 2;
  }
  if (wantsHelp(argc - 2, argv + 2)) return usage(command->name);
  if (!useTrustOptions(&argc, argv)) return 2;
  if (!checkOptions(command->name, command->options, argc - 2, argv + 2)) return 2;
  return command->run(argc - 2, argv + 2);
}
