// fake_renderer.exe <host process id>: the fake runtime's render process.
// It does nothing but wait for the host process to end (or to be ended).
#include <windows.h>

#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const DWORD host = static_cast<DWORD>(std::strtoul(argv[1], nullptr, 10));
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, host);
  if (process == nullptr) return 1;
  WaitForSingleObject(process, INFINITE);
  CloseHandle(process);
  return 0;
}
