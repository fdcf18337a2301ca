#pragma once
// The automatic screen's two warning panels: the disc panel (one line) and
// the camcorder panel (five lines). Each is a task-list panel whose lines
// are static texts; the screen decides which lines show, the layout places
// them. Captions and line texts are qdpRes-a's.
#include "WidgetKit/TaskList.h"

namespace Varnis {

class DvdErrorTasklistView : public TaskListArrangementView {
    DECLARE_DYNCREATE(DvdErrorTasklistView)
    DECLARE_MESSAGE_MAP()
public:
    static constexpr UINT kTemplate = 137;
    static constexpr UINT kCaption = 20004;
    static constexpr int kStyle = 3;
    static constexpr UINT kErrorLineId = 10031;

    DvdErrorTasklistView();
    ~DvdErrorTasklistView() override;

    // The window, then the first data exchange, which binds the line.
    BOOL Create(LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                void* context = nullptr) override;
    TaskListStatic& GetErrorLine() { return m_errorLine; }
    template <class Visitor>
    void Accept(Visitor& visitor)
    {
        visitor.VisitDvdErrorList(*this);
    }

protected:
    void DoDataExchange(CDataExchange* dx) override;

private:
    TaskListStatic m_errorLine;
};

class DvErrorTasklistView : public TaskListArrangementView {
    DECLARE_DYNCREATE(DvErrorTasklistView)
    DECLARE_MESSAGE_MAP()
public:
    static constexpr UINT kTemplate = 136;
    static constexpr UINT kCaption = 20003;
    static constexpr int kStyle = 3;
    // The controls of lines 1 to 5.
    static constexpr UINT kLineIds[5] = {10028, 10029, 10026, 10027, 10030};

    DvErrorTasklistView();
    ~DvErrorTasklistView() override;

    BOOL Create(LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                void* context = nullptr) override;
    TaskListStatic& GetLine1() { return m_line1; }
    TaskListStatic& GetLine2() { return m_line2; }
    TaskListStatic& GetLine3() { return m_line3; }
    TaskListStatic& GetLine4() { return m_line4; }
    TaskListStatic& GetLine5() { return m_line5; }
    template <class Visitor>
    void Accept(Visitor& visitor)
    {
        visitor.VisitDvErrorList(*this);
    }

protected:
    void DoDataExchange(CDataExchange* dx) override;

private:
    TaskListStatic m_line1;
    TaskListStatic m_line2;
    TaskListStatic m_line3;
    TaskListStatic m_line4;
    TaskListStatic m_line5;
};

} // namespace Varnis
