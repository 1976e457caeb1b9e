#include <windows.h>

// Loading does no work of its own beyond the C++ runtime's static
// initialisation (the registration among it); attaching a process or a
// thread succeeds and does nothing else.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID)
{
    return TRUE;
}
