/*
 * Switches the current world's continuous pass by rule.
 */
#include "ccd_candidates.h"

#include "main.h"

// In CcdRule order.
const char* const kCcdRuleNames[kCcdRules] = {"budget", "all", "off"};

// Writes both settings, so no earlier rule lingers.
void Ccd_Apply(int rule) {
    b2World* w = Box2D_Stuff.world;
    w->SetContinuousPhysics(rule != kCcdOff);
    w->SetTOIEventBudget(rule == kCcdBudget ? kTOIEventBudget : -1);
}
