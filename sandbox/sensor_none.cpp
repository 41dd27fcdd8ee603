// The browser build's sensor: none to start, the page's motion events write the tilt reading.
#include "sensor.h"

void SensorStart(_SENSORDATA*) {}

void SensorEnd() {}
