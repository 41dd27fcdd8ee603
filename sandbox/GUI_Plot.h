// Box, circle, clone and joint tools.
#pragma once

void Gui_PlotBox();
void Gui_PlotCircle();
void Gui_PlotClone();
void Gui_PlotJoint();
void PlotRevoluteJoint();
void PlotDistanceJoint();
