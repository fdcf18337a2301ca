/*
 * Keeps a transition's number and duration beside its plug-in object; the duration is stored as
 * given, so readers must cope with zero or negative values.
 */
#include "SlideShowTransit.h"

SlideShowTransit::SlideShowTransit(int number, TransitionEffect* effect) : m_number(number), m_effect(effect)
{ }

SlideShowTransit::~SlideShowTransit()
{
    if (m_effect) m_effect->Dispose();
    m_effect = nullptr;
}

int SlideShowTransit::GetNumber()
{
    return m_number;
}

void SlideShowTransit::SetDuration(double milliseconds)
{
    m_duration = milliseconds;
}

double SlideShowTransit::GetDuration()
{
    return m_duration;
}
