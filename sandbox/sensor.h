// Tilt sensor: a Linux IIO accelerometer polled on its own thread.
#pragma once
#include "main.h"

// Opens the first IIO accelerometer under /sys/bus/iio/devices (or under $TILT_IIO_ROOT when
// set): 1 when one was found, else 0.
int SensorPollingInit();
// Same, searching the given folder in place of /sys/bus/iio/devices.
int SensorPollingInitAt(const char* root);
// Thread procedure: every 40 ms writes the tilt (600 units per g) into reading, until SensorStop.
void SensorLoop(_SENSORDATA* reading);
// Asks SensorLoop to return; the caller then joins the thread.
void SensorStop();
// Closes the sensor: 1.
int SensorPollingUninit();
// One reading now (what SensorLoop writes each turn); 0 when the device could not be read.
int SensorRead(_SENSORDATA* reading);
