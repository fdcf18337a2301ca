#pragma once
// State 3000 of the edit-mode conversion: a sub-stage that asks the
// packages for one piece of work each, in order (the movies' DVD image
// sources, the stills' MPEG encoding, the slide show, the menus, the DVDML
// document), each step ending when its package reports done, or at once
// when the project does not want that work. It borrows the top stage's
// translate handler for its package observers.
#include "StageBase.h"

namespace Varnis {
class ILAuthorly;
class ILCutlane;
class ILPhotarch;
} // namespace Varnis

namespace Quickora {

class ConversionTopStage;

enum CommonTranslateStateId : std::int32_t {
    COMMON_WAIT_FOR_TRANSLATE = 3001,
    COMMON_CONVERT_STILL = 3002,
    COMMON_CREATE_SLIDE_SHOW = 3003,
    COMMON_CREATE_MENU = 3004,
    COMMON_CREATE_DVDML = 3005,
    COMMON_TRANSLATE_END = 3006,
};

class StageCommonTranslateConversion : public StageBaseVarnis {
public:
    // OutOfMemoryException "StageCommonTranslateConversion::createStates".
    StageCommonTranslateConversion(BaseVarnisState* owner, ConversionTopStage& top, Varnis::ILCutlane& movies,
                                   Varnis::ILPhotarch& stills, Varnis::ILAuthorly& producer);
    ~StageCommonTranslateConversion() override;

    // Starts at 3001 whatever state the last run ended in.
    void Begin() override;
    // The producer lets its menu creator go.
    void End() override;

    ConversionTopStage& Top() { return m_top; }
    Varnis::ILCutlane& Movies() { return m_movies; }
    Varnis::ILPhotarch& Stills() { return m_stills; }
    Varnis::ILAuthorly& Producer() { return m_producer; }

    // The producer's observer, its multiplexer's and its slide-show
    // observer, in this order; detached in the reverse order.
    void AttachProducerObservers();
    void DetachProducerObservers();

private:
    void createStates();

    ConversionTopStage& m_top;
    Varnis::ILCutlane& m_movies;
    Varnis::ILPhotarch& m_stills;
    Varnis::ILAuthorly& m_producer;
};

class ConversionCommonTranslateState : public BaseVarnisState {
public:
    // OutOfMemoryException "ConversionCommonTranslateState::ConversionCommonTranslateState"
    // for any failure of the sub-stage's construction.
    ConversionCommonTranslateState(StageBaseVarnis* stage, ConversionTopStage& top, Varnis::ILCutlane& movies,
                                   Varnis::ILPhotarch& stills, Varnis::ILAuthorly& producer);
    ~ConversionCommonTranslateState() override;

    // The entering event is not handed on: the sub-stage starts afresh.
    void OnEnter(LStage& stage) override;
    void OnExit(LStage& stage) override;

private:
    StageCommonTranslateConversion* m_common; // owned through the base
};

} // namespace Quickora
