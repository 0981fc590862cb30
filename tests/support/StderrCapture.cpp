/*
 * Points descriptor 2 at an unlinked temporary file and reads it back by offset, so text from
 * child processes and plain write() is caught as well as stdio's.
 */
#include "StderrCapture.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <unistd.h>

StderrCapture::StderrCapture() {
  std::fflush(stderr);
  char name[] = "/tmp/orrendel-stderr-XXXXXX";
  file = mkstemp(name);
  if (file < 0) throw std::runtime_error("cannot create the capture file");
  unlink(name);
  saved = dup(STDERR_FILENO);
  dup2(file, STDERR_FILENO);
}

StderrCapture::~StderrCapture() {
  if (saved >= 0) Stop();
}

std::string StderrCapture::Take() {
  std::fflush(stderr);
  std::string text;
  char buffer[4096];
  ssize_t got;
  // pread leaves alone the offset that descriptor 2 shares with file, so later writes still
  // append.
  while ((got = pread(file, buffer, sizeof buffer, consumed)) > 0) {
    text.append(buffer, static_cast<size_t>(got));
    consumed += got;
  }
  return text;
}

std::string StderrCapture::Stop() {
  std::string text = Take();
  dup2(saved, STDERR_FILENO);
  close(saved);
  close(file);
  saved = file = -1;
  return text;
}
