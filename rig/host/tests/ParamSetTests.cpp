/*
 * Checks that a ParamSet keeps parameter texts alive by itself, gives copies separate values but
 * shared texts, and takes the value but not the text pointer when an effect hands a definition
 * back.
 */
#include "hosts/ParamSet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The result borrows the character buffer of `choices`, so the string must live at least until the
// definition is appended. The selected entry is 2, which the tests below expect as the starting
// value.
PF_ParamDef popupDef(const char* name, const std::string& choices)
{
    PF_ParamDef def{};
    def.param_type = PF_Param_POPUP;
    std::strcpy(def.name, name);
    def.u.pd.num_choices = 3;
    def.u.pd.value = 2;
    def.u.pd.u.namesptr = choices.c_str();
    return def;
}

TEST(ParamSet, KeepsItsOwnCopiesOfTheTextsTheEffectHandsOver)
{
    hosts::ParamSet params;
    {
        const std::string choices = "Header|(-|First";
        params.append(popupDef("Look", choices));
    }  // the effect's text is gone
    EXPECT_EQ(params.text(0), "Header|(-|First");
    EXPECT_EQ(params.choices(0), (std::vector<std::string>{"Header", "(-", "First"}));
    EXPECT_STREQ(params.def(0).u.pd.u.namesptr, "Header|(-|First");
}

TEST(ParamSet, CopiesHaveTheirOwnValuesAndShareTexts)
{
    hosts::ParamSet params;
    const std::string choices = "a|b";
    params.append(popupDef("Look", choices));
    PF_ParamDef slider{};
    slider.param_type = PF_Param_FLOAT_SLIDER;
    // The same name as the popup, so that find has to settle on the first match unless a kind is
    // given.
    std::strcpy(slider.name, "Look");
    slider.u.fs_d.value = 0.5;
    params.append(slider);

    hosts::ParamSet copy = params;
    copy.setValue(0, 1);
    copy.setValue(1, 0.25);
    EXPECT_EQ(params.value(0), 2);
    EXPECT_EQ(params.value(1), 0.5);
    EXPECT_EQ(copy.value(0), 1);
    EXPECT_EQ(copy.value(1), 0.25);
    // Equal pointers, not just equal strings: the copy refers to the same stored text.
    EXPECT_EQ(copy.def(0).u.pd.u.namesptr, params.def(0).u.pd.u.namesptr);

    EXPECT_EQ(params.find("Look"), 0);
    EXPECT_EQ(params.find("Look", hosts::ParamKind::FloatSlider), 1);
    EXPECT_EQ(params.find("Missing"), -1);
    EXPECT_THROW(params.setValue(5, 1.0), std::out_of_range);
}

TEST(ParamSet, WriteBackTakesOnlyTheValue)
{
    hosts::ParamSet params;
    const std::string choices = "a|b";
    params.append(popupDef("Look", choices));
    PF_ParamDef fromEffect = params.def(0);
    fromEffect.u.pd.value = 1;
    fromEffect.u.pd.u.namesptr = nullptr;  // whatever else the effect changed is ignored
    params.takeValue(0, fromEffect);
    EXPECT_EQ(params.value(0), 1);
    EXPECT_EQ(params.text(0), "a|b");
}

}  // namespace
