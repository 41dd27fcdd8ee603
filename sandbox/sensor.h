// Tilt sensor: a Linux IIO accelerometer polled on its own thread.
#pragma once
#include "main.h"

int SensorPollingInit();
void SensorLoop(_SENSORDATA* reading);
int SensorPollingUninit();
