// A rule document for the suites of the rule documents and of the update file.
#pragma once

namespace rules_test {

// A rule document with a rule of every kind that reading and looking up must tell apart. The
// provider attribute names each rule.
inline constexpr char kRules[] = R"(<?xml version="1.0" encoding="utf-8"?>
<ReportEvents>
  <rule ruleId="A1" practiceCode="P1" provider="one" permission="1"/>
  <group><rule ruleId="N1" practiceCode="P1" provider="nested"/></group>
  <rule ruleId="A2" practiceCode="P1" provider="two" extra="x"><child/></rule>
  <rule ruleId="" practiceCode="P1" provider="empty id"/>
  <rule practiceCode="P1" provider="no id"/>
  <rule ruleId="Z" provider="no practice"/>
  <rule ruleId="Z" practiceCode="" provider="empty practice"/>
  <rule ruleId="a&quot;b]'c" practiceCode="P[1]'&quot;" provider="quotes"/>
  <rule ruleId="D" practiceCode="P1" provider="dup 1"/>
  <rule ruleId="D" practiceCode="P1" provider="dup 2"/>
  <rule ruleId="A3" practiceCode="P1" provider="three"/>
</ReportEvents>
)";

}  // namespace rules_test
