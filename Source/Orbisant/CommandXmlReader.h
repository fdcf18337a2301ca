#pragma once
// The command source of the encoder for the command elements of an IFOML
// document: the parent element names the location, the nearest program-chain
// or VOB-set ancestor the domain, every element below the command (at any
// depth, in document order) is one instruction, and their attributes fill
// the operand slots. It keeps nothing between commands.
#include "CommandCompiler.h"

namespace Orbisant {

class ORBISANT_API CCommandXmlReader final : public ICommandSource {
public:
    HRESULT FillCommand(ICommandCompiler* compiler, const IXMLDOMNode* command) override;

private:
    ICommandCompiler* m_compiler = nullptr;
};

// The kind of an instruction name (case-sensitive), 0 when unknown.
ORBISANT_API int InstructionKindOf(const char* name);
// The identifier of a LinkSIns sub-instruction name, 0 when unknown.
ORBISANT_API int LinkSubInstructionOf(const char* name);

} // namespace Orbisant
