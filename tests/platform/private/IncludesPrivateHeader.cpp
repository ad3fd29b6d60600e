// Code that reaches into the platform's private headers. Built with the
// include folders of the platform's own pieces it compiles; built with those
// of the program's code it must not find the header.
#include <interface/Backend.h>

int32 ProbeScale()
{
	return platform::CurrentBackend().ScaleFactor();
}
