#pragma once
// A rectangle placed by its top-left corner and turned by an angle in tenths
// of a degree: the form in which buttons report their highlight frames and
// themes place menu items.
#include "KeelformExport.h"

namespace Varnis {

class KEELFORM_API LGlyphCoordinate {
public:
    LGlyphCoordinate() = default;

    void SetPositionX(int x) { m_positionX = x; }
    void SetPositionY(int y) { m_positionY = y; }
    void SetWidth(int width) { m_width = width; }
    void SetHeight(int height) { m_height = height; }
    void SetAngle(int angle) { m_angle = angle; }

    int GetPositionX() const { return m_positionX; }
    int GetPositionY() const { return m_positionY; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    int GetAngle() const { return m_angle; }

    // The division truncates toward zero, so a negative size moves the
    // centre left of (or above) the corner.
    int GetCenterPositionX() const { return m_positionX + m_width / 2; }
    int GetCenterPositionY() const { return m_positionY + m_height / 2; }

private:
    int m_positionX = 0;
    int m_positionY = 0;
    int m_width = 0;
    int m_height = 0;
    int m_angle = 0;
};

} // namespace Varnis
