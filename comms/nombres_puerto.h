#pragma once
// Port names: COMn (index n - 1) stands for the system's name (COM1..COM4 on
// Windows, /dev/ttyS0../dev/ttyS3 elsewhere). VTR900_COM1..VTR900_COM4 point a COM
// at another device (a USB adapter, a pseudo-terminal) or at a registered backend
// such as the built-in simulated unit ("sim:arm", "sim:xa"). A front end resolves
// the name once, when it builds the port's session; from there the name travels by
// value down to the port's backend.

#include <string>

std::string nombre_puerto_sistema(int idx); // the platform's default name
std::string nombre_puerto(int idx);         // the environment's, else the default

// Where the system has a port's device: a bare name ("ttyUSB0") is one below /dev, as
// the serial library takes it; a path ("/dev/ttyUSB0", "./link") stays as it is.
std::string ubicacion_puerto(const std::string& name);
// The device itself: that location with every symbolic link resolved
// ("/dev/serial/by-id/usb-FTDI_..." -> "/dev/ttyUSB0"), so that two names of one
// line are known as one; the location as it is when it does not resolve (a device
// that is not there). Windows names (COM3) are returned as they are.
std::string dispositivo_puerto(const std::string& name);
// A character device's number as "MAJOR:MINOR", links followed; "" for anything
// else (not there, not a character device, a Windows name). One device has one
// number whatever names it has: a udev alias, a bind mount, a copy made with mknod.
std::string numero_dispositivo(const std::string& name);
