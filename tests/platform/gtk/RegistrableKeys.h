// The keys the program can register, as a person names them on a US keyboard.
#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "carbon/UserSide.h"

// The keys that type no character on the US layout, with the X keysym at their place (or, from
// F13 up, the XKB name of their place).
inline const std::vector<std::pair<UInt32, std::string>> kNamedKeys = {
    {36, "Return"},       {48, "Tab"},         {51, "BackSpace"},    {53, "Escape"},     {57, "Caps_Lock"},
    {71, "Num_Lock"},     {76, "KP_Enter"},    {114, "Insert"},      {115, "Home"},      {116, "Prior"},
    {117, "Delete"},      {119, "End"},        {121, "Next"},        {123, "Left"},      {124, "Right"},
    {125, "Down"},        {126, "Up"},         {122, "F1"},          {120, "F2"},        {99, "F3"},
    {118, "F4"},          {96, "F5"},          {97, "F6"},           {98, "F7"},         {100, "F8"},
    {101, "F9"},          {109, "F10"},        {103, "F11"},         {111, "F12"},       {105, "<FK13>"},
    {107, "<FK14>"},      {113, "<FK15>"},     {106, "<FK16>"},      {64, "<FK17>"},     {79, "<FK18>"},
    {80, "<FK19>"},       {90, "<FK20>"},      {65, "KP_Decimal"},   {67, "KP_Multiply"}, {69, "KP_Add"},
    {75, "KP_Divide"},    {78, "KP_Subtract"}, {81, "KP_Equal"},     {82, "KP_0"},       {83, "KP_1"},
    {84, "KP_2"},         {85, "KP_3"},        {86, "KP_4"},         {87, "KP_5"},       {88, "KP_6"},
    {89, "KP_7"},         {91, "KP_8"},        {92, "KP_9"},
};

// Every code the front end can hand the program: the keys that type a character on the US
// layout (as the user side knows it) and the named keys above.
inline std::vector<UInt32> RegistrableCodes() {
  std::vector<UInt32> codes;
  for (UInt32 code = 0; code < 128; ++code) {
    const char character = platform::user::CharacterOfKey(code, 0);
    if (character > ' ' && character < 0x7F) codes.push_back(code);
  }
  for (const auto& [code, name] : kNamedKeys)
    if (std::find(codes.begin(), codes.end(), code) == codes.end()) codes.push_back(code);
  codes.push_back(49);  // Space
  std::sort(codes.begin(), codes.end());
  return codes;
}
