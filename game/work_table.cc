// The job table: 24 jobs and their 96 work outcomes.
//
// Legend: each job is {title, pay, reseed, four outcomes}; outcome n is the one Roll n selects.
// An outcome is its screen steps (clear and colour, in the order the enumerator names them),
// its texts (written one after the other with nothing between them, blanks exact; a long text
// is split into adjacent literals only to fit the line) and its effects, applied in order
// before the pause: Add(field, n) adds n, SetTo(field, n) sets the field, Halved(field) halves
// it rounding to even. Add(kWorkHours, -1) is the hour a shift takes; two outcomes give hours
// instead.
#include "game/work_table.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "game/outcome_data.h"

namespace dankmire {
namespace {

using enum Field;

// Rows are found by title, character for character, so "bus boy" and "Shoufer" must stay as spelt
// wherever a job name is stored. The first row doubles as the answer for an unknown name, so
// moving it changes that fallback. WorkShift reads neither the pay nor the hour by itself: what a
// shift earns and costs is what its effects say, so a raise for "Doctor" means editing each
// Add(kMoney, n) as well as .pay. Order counts when one field is touched twice: SetTo(kMoney, 0)
// then Add(kMoney, 1200) leaves 1200, the reverse leaves 0.
constexpr Job kTable[] = {
    {.title = "Convinece Store Worker",
     .pay = 5,
     .reseed = true,
     .outcomes =
         {
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 10,
                     .texts = {Text{"You walk into the local quicky mart... You start to work"},
                               Text{"Your friend walks in an gives you a dime... Cool"}},
                     .before = {Add(kWorkHours, -1), Add(kWeed, 10), Add(kMoney, 5)}},
             Outcome{
                 .screen = ScreenSteps::kClearThenColour,
                 .colour = 12,
                 .texts = {Text{"You walk into the local quicky mart.. You start pricing items"},
                           Text{"Someone walks in and beats your ass. They take your weed"}},
                 .before = {Add(kWorkHours, -1), Add(kMoney, 5), SetTo(kWeed, 0)}},
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 11,
                     .texts = {Text{"You walk into the local quicky mart..."},
                               Text{"You walk up in the managers room and look arround...."},
                               Text{"You find a twenty-sack sitting on his desk.."}},
                     .before = {Add(kMoney, 5), Add(kWorkHours, -1), Add(kWeed, 20)}},
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 4,
                     .texts = {Text{"You walk into the local quicky mart..."},
                               Text{"Your friends walk in and you leave and smoke a bowl with them "
                                    "You don't get paid."}},
                     .before = {Add(kWorkHours, -1), Add(kBuzz, 2)}},
         }},
    {.title = "Gas Station",
     .pay = 7,
     .reseed = true,
     .outcomes =
         {
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 5,
                     .texts =
                         {Text{
                              "You go to pump some gas for a nice car but, you squirt it all over"},
                          Text{"Some big-ass guys car... He steps out and beats your ass."},
                          Text{"He takes all of your money and your weed."}},
                     .before = {SetTo(kWeed, 0), Add(kWorkHours, -1), SetTo(kMoney, 0)}},
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 6,
                     .texts = {Text{"No buisness you still get paid though."}},
                     .before = {Add(kWorkHours, -1), Add(kMoney, 7)}},
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 7,
                     .texts = {Text{"You goto pump gas and you spill it all over you.. All of your "
                                    "weed is ruined"}},
                     .before = {SetTo(kWeed, 0), Add(kWorkHours, -1), Add(kMoney, 7)}},
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 9,
                     .texts = {Text{"You goto pump gas and you make an extra $10.00 in tips."}},
                     .before = {Add(kWorkHours, -1), Add(kMoney, 17)}},
         }},
    {.title = "Doctor",
     .pay = 25,
     .reseed = true,
     .outcomes =
         {
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 14,
                     .texts = {Text{"You goto work and make your money"}},
                     .before = {Add(kWorkHours, -1), Add(kMoney, 25)}},
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 14,
                     .texts = {Text{"You goto work and some kid makes you sick.. You don't have a "
                                    "doctor"},
                               Text{"bill because you can treat yourself.. But, Your buzz goes "
                                    "down."}},
                     .before = {Add(kMoney, 25), Add(kWorkHours, -1), Halved(kBuzz)}},
             Outcome{.screen = ScreenSteps::kColourOnly,
                     .colour = 13,
                     .texts = {Text{"You goto work and make your money."}},
                     .before = {Add(kMoney, 25), Add(kWorkHours, -1)}},
             Outcome{.screen = ScreenSteps::kColourOnly,
                     .colour = 15,
                     .texts =
                         {Text{"You goto work and save a kids life... You get a 100 dollar bonus"}},
                     .before = {Add(kMoney, 125), Add(kWorkHours, -1)}},
         }},
    {.title = "Teacher",
     .pay = 12,
     .reseed = true,
     .outcomes =
         {
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 10,
                     .texts = {Text{"You goto school and smoke down with a few of your students. "
                                    "Your buzz goes up 4%"}},
                     .before = {Add(kWorkHours, -1), Add(kBuzz, 4), Add(kMoney, 12)}},
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 11,
                     .texts = {Text{"You goto school and some of your students try to steal your "
                                    "weed."}},
                     .before = {Add(kWorkHours, -1), Add(kMoney, 12)}},
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 13,
                     .texts = {Text{"You goto school and you confinscate some weed from your "
                                    "students."}},
                     .before = {Add(kWorkHours, -1), Add(kWeed, 10), Add(kMoney, 12)}},
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 14,
                     .texts = {Text{"You goto school and your students take your stach"}},
                     .before = {Add(kWorkHours, -1), SetTo(kWeed, 0), Add(kMoney, 12)}},
         }},
    {.title = "Cop",
     .pay = 15,
     .reseed = true,
     .outcomes =
         {
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 4,
                     .texts =
                         {Text{"You are on patrol... You pull over a stoner and take his weed."}},
                     .before = {Add(kWeed, 10), Add(kWorkHours, -1), Add(kMoney, 15)}},
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 3,
                     .texts = {Text{"You are on patrol... It is a slow day you just go and eat "
                                    "some doughnuts"}},
                     .before = {Add(kWorkHours, -1), Add(kMoney, 15)}},
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 6,
                     .texts = {Text{"You are on patrol.... You pull over someone and they have"},
                               Text{"weed on them.... They ask you if they can smoke it with them"},
                               Text{"and then you think to your-self for a second."},
                               Text{"You finally say yes... You are so fucked up"}},
                     .before = {Add(kBuzz, 5), Add(kWorkHours, -1), Add(kMoney, 15)}},
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 7,
                     .texts = {Text{"You are on patrol and you got jumped and half your weed was "
                                    "taken."}},
                     .before = {Add(kWorkHours, -1), Halved(kWeed), Add(kMoney, 15)}},
         }},
    {.title = "Narcotics Officer",
     .pay = 16,
     .reseed = true,
     .outcomes =
         {
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 3,
                     .texts = {Text{"You are on patrol you pull over a van full of people and take "
                                    "there weed."}},
                     .before = {Add(kWeed, 25), Add(kWorkHours, -1), Add(kMoney, 16)}},
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 6,
                     .texts = {Text{"You are on patrol and you pull over some people and they "
                                    "smoke all of there weed with you"}},
                     .before = {Add(kBuzz, 10), Add(kWorkHours, -1), Add(kMoney, 16)}},
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 8,
                     .texts = {Text{"You were walking arround and you did a drug raid.. Instead of "
                                    "busting"},
                               Text{"it you smoked down with them."}},
                     .before = {Add(kBuzz, 8), Add(kWorkHours, -1), Add(kMoney, 16)}},
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 10,
                     .texts =
                         {Text{
                              "You went drving and you stepped out of the car.. You are jumped.. "},
                          Text{"They make you take acid.. WhOaH YoU aRe tRiPPiN BaLLz.."}},
                     .before = {Add(kBuzz, -1), Add(kWorkHours, -1), Add(kMoney, 16)}},
         }},
    {.title = "bus boy",
     .pay = 4,
     .reseed = true,
     .outcomes =
         {
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 12,
                     .texts = {Text{"You walk buy all of the tables and take the tips..."}},
                     .before = {Add(kWorkHours, -1), Add(kMoney, 16)}},
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 13,
                     .texts = {Text{
                                   "You are approached buy someone and they give you weed and you"},
                               Text{"escort them out of the restarunt so they don't have to pay% "
                                    "for it..."}},
                     .before = {Add(kWorkHours, -1), Add(kMoney, 4)}},
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 15,
                     .texts =
                         {Text{"You are jumped by some customers... They take a dime from you."}},
                     .before = {Add(kWeed, -10), Add(kWorkHours, -1), Add(kMoney, 4)}},
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 6,
                     .texts = {Text{"You let some people who are sitting down eating smoke a joint "
                                    "in the"},
                               Text{"restaraunt.. They smoke it with you."}},
                     .before = {Add(kWorkHours, -1), Add(kBuzz, 3), Add(kMoney, 4)}},
         }},
    {.title = "Waiter",
     .pay = 3,
     .reseed = true,
     .outcomes =
         {
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 14,
                     .texts = {Text{"You have a great day.. You make $10.00 in tips.."}},
                     .before = {Add(kWorkHours, -1), Add(kMoney, 13)}},
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 9,
                     .texts =
                         {Text{"You don't get any tips.. Oh well you still make money though.."},
                          Text{"Not enough to matter though."}},
                     .before = {Add(kMoney, 3), Add(kWorkHours, -1)}},
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 10,
                     .texts = {Text{"You spill food on someones clothes.. You pay% there dry "
                                    "cleaning bill."}},
                     .before = {Add(kMoney, -25), Add(kWorkHours, -1), Add(kMoney, 4)}},
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 11,
                     .texts = {Text{"One of the cooks finds your stach and they smoke it all...."}},
                     .before = {SetTo(kWeed, 0), Add(kWorkHours, -1)}},
         }},
    {.title = "Shoe Salesman",
     .pay = 6,
     .reseed = true,
     .outcomes =
         {
             Outcome{.screen = ScreenSteps::kColourOnly,
                     .colour = 10,
                     .texts = {Text{"You walk into the shoe store..."},
                               Text{"You had to wait on fat women all day long. Sucks to be you"}},
                     .before = {Add(kWorkHours, -1), Add(kMoney, 6)}},
             Outcome{.screen = ScreenSteps::kColourOnly,
                     .colour = 11,
                     .texts = {Text{"You have to wait on FAT Women all day long..."},
                               Text{"Your Buzz Goes down 3%"}},
                     .before = {Add(kBuzz, -3), Add(kWorkHours, -1), Add(kMoney, 6)}},
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 14,
                     .texts = {Text{"Some old geezer with toe jam tries on every damn shoe in the "
                                    "store.."},
                               Text{"The stink kills your high.. Your buzz goes down to 0%"}},
                     .before = {SetTo(kBuzz, 0), Add(kMoney, 6), Add(kWorkHours, -1)}},
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 15,
                     .texts = {Text{"You have a good day today.. You see a hot girl and you guy "
                                    "well uh."},
                               Text{"You know have some fun... She gives you some weed."}},
                     .before = {Add(kWeed, 5), Add(kMoney, 6), Add(kWorkHours, -1)}},
         }},
    {.title = "Computer Programmer",
     .pay = 20,
     .reseed = true,
     .outcomes =
         {
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 1,
                     .texts =
                         {Text{"Your HD crashes and you lost your programs... You make no money."}},
                     .before = {Add(kWorkHours, -1)}},
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 2,
                     .texts = {Text{"Your program has so many errors that you just delete it.. You "
                                    "make no extra money"}},
                     .before = {Add(kWorkHours, -1), Add(kMoney, 20)}},
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 3,
                     .texts = {Text{"You make a kick ass program.. It make tons of money."}},
                     .before = {Add(kMoney, 600), Add(kWorkHours, -1)}},
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 5,
                     .texts = {Text{"You make a program but, it does not do so well."}},
                     .before = {Add(kMoney, 25), Add(kWorkHours, -1)}},
         }},
    {.title = "Bum",
     .pay = 0,
     .reseed = true,
     .outcomes =
         {
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 4,
                     .texts = {Text{"You Just sit there and don't make any money."}},
                     .before = {Add(kWorkHours, -1)}},
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 6,
                     .texts = {Text{"Tons of people walk by you.. You make $15.00"}},
                     .before = {Add(kWorkHours, -1), Add(kMoney, 15)}},
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 10,
                     .texts = {Text{"Alot of people walk buy and give you money but, you get "
                                    "jumped and loose all of your $$"}},
                     .before = {Add(kWorkHours, -1), SetTo(kMoney, 0)}},
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 12,
                     .texts =
                         {Text{
                              "Nobdy walks buy and gives you money.. But, two people do walk buy."},
                          Text{"You smoke a fat ass blunt with them Your buzz goes up 8%"}},
                     .before = {Add(kWorkHours, -1), Add(kBuzz, 8)}},
         }},
    {.title = "Con Artist",
     .pay = 100,
     .reseed = true,
     .outcomes =
         {
             Outcome{.screen = ScreenSteps::kColourOnly,
                     .colour = 10,
                     .texts = {Text{"You con tons of people today.."}},
                     .before = {Add(kWorkHours, -1), Add(kMoney, 300)}},
             Outcome{.screen = ScreenSteps::kColourOnly,
                     .colour = 11,
                     .texts = {Text{"You don't con to many people."}},
                     .before = {Add(kWorkHours, -1), Add(kMoney, 110)}},
             Outcome{.screen = ScreenSteps::kColourOnly,
                     .colour = 14,
                     .texts = {Text{"You con a old lady out of her life savings."}},
                     .before = {Add(kWorkHours, -1), Add(kMoney, 356)}},
             Outcome{.screen = ScreenSteps::kNothing,
                     .texts = {Text{"You try to con someone but, it is a cop and they arrest you. "
                                    "Your buzz goes down to 0"}},
                     .before = {Add(kWorkHours, -1), SetTo(kBuzz, 0)}},
         }},
    {.title = "Mimes",
     .pay = 2,
     .reseed = true,
     .outcomes =
         {
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 3,
                     .texts = {Text{"You get made fun of.. Dumbass. OH well"}},
                     .before = {Add(kWorkHours, -1), Add(kMoney, 2)}},
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 4,
                     .texts = {Text{"You get your ass beat.."}},
                     .before = {Add(kWorkHours, -1), Add(kMoney, 2)}},
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 4,
                     .texts = {Text{"You got your ass beat.. They take all of your money"}},
                     .before = {Add(kWorkHours, -1), SetTo(kMoney, 0)}},
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 4,
                     .texts = {Text{"You got your ass beat. They take all of your weed"}},
                     .before = {Add(kWorkHours, -1), SetTo(kWeed, 0)}},
         }},
    {.title = "Pimp",
     .pay = 500,
     .reseed = true,
     .outcomes =
         {
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 5,
                     .texts = {Text{"You pimp out a lot of your whores. You make $1,000"}},
                     .before = {Add(kMoney, 1000), Add(kWorkHours, -1)}},
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 6,
                     .texts = {Text{"You pimp out a lot of your whores. But, Nobody wanted them so "
                                    "you don't make nothin"}},
                     .before = {Add(kWorkHours, -1)}},
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 7,
                     .texts = {Text{"Some of your whores die you just make your basic rate"}},
                     .before = {Add(kWorkHours, -1), Add(kMoney, 500)}},
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 10,
                     .texts = {Text{"Your whore house gets raided. They take all of your money"}},
                     .before = {Add(kWorkHours, -1), SetTo(kMoney, 0)}},
         }},
    {.title = "Prostitue",
     .pay = 150,
     .reseed = true,
     .outcomes =
         {
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 4,
                     .texts = {Text{"You get a STD and have to pay% $50.00 doctor bill"}},
                     .before = {Add(kWorkHours, -1), Add(kMoney, -50)}},
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 5,
                     .texts = {Text{"You slept with tons of people.. You make $300"}},
                     .before = {Add(kWorkHours, -1), Add(kMoney, 300)}},
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 6,
                     .texts = {Text{"You sleep with a lot of people.. But, someone takes some of "
                                    "your weed."}},
                     .before = {Add(kWorkHours, -1), Add(kWeed, -10), Add(kMoney, 150)}},
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 7,
                     .texts = {Text{"You Get arrested.. you have to pay% a $25.00 bail fee"}},
                     .before = {Add(kWorkHours, -1), Add(kMoney, -25), Add(kMoney, 150)}},
         }},
    {.title = "Slut",
     .pay = 5,
     .reseed = true,
     .outcomes =
         {
             Outcome{.screen = ScreenSteps::kColourThenClear,
                     .colour = 10,
                     .texts = {Text{"You get alot of customers.."}},
                     .before = {Add(kWorkHours, -1), Add(kMoney, 100)}},
             Outcome{.screen = ScreenSteps::kClearOnly,
                     .texts = {Text{"You get robbed."}},
                     .before = {SetTo(kMoney, 0), Add(kWorkHours, -1)}},
             Outcome{.screen = ScreenSteps::kColourOnly,
                     .colour = 12,
                     .texts = {Text{"You get a few coustomers"}},
                     .before = {Add(kMoney, 25), Add(kWorkHours, -1)}},
             Outcome{.screen = ScreenSteps::kColourOnly,
                     .colour = 13,
                     .texts = {Text{"Your pimp takes all of your money"}},
                     .before = {Add(kWorkHours, -1), SetTo(kMoney, 0)}},
         }},
    {.title = "Maid",
     .pay = 10,
     .reseed = true,
     .outcomes =
         {
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 15,
                     .texts = {Text{"While cleaning your masters bedroom you find a twenty sack of "
                                    "weed."}},
                     .before = {Add(kWeed, 20), Add(kWorkHours, -1), SetTo(kMoney, 10)}},
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 15,
                     .texts = {Text{"While cleaning your masters house you find $30 and a dime of "
                                    "weed."}},
                     .before = {Add(kWorkHours, -1), Add(kWeed, 10), Add(kMoney, 30)}},
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 14,
                     .texts = {Text{"While cleaning your masters house the dog attacks you and you "
                                    "have to pay% a $30.00 bill"}},
                     .before = {Add(kWorkHours, -1), Add(kMoney, -30)}},
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 12,
                     .texts =
                         {Text{
                              "While cleaing your masters house you get caught by one of the kids"},
                          Text{"And you smoke a fatty with them."}},
                     .before = {Add(kMoney, 10), Add(kWorkHours, -1), Add(kBuzz, 3)}},
         }},
    {.title = "Shoufer",
     .pay = 15,
     .reseed = true,
     .outcomes =
         {
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 12,
                     .texts = {Text{"You drive your master arround and he gets you stoned."}},
                     .before = {Add(kBuzz, 3), Add(kMoney, 15), Add(kWorkHours, -1)}},
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 15,
                     .texts = {Text{"You drive your master arround and aviod a accident. He gives "
                                    "you a bonus"}},
                     .before = {Add(kWorkHours, -1), Add(kMoney, 35)}},
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 12,
                     .texts = {Text{"You drive your master arround and crash the limo he makes you "
                                    "pay% the bill $500"}},
                     .before = {Add(kWorkHours, -1), Add(kMoney, -500)}},
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 9,
                     .texts = {Text{"You drive arround and pick up a group of hippies they smoke "
                                    "down with you."}},
                     .before = {Add(kBuzz, 5), Add(kMoney, 15), Add(kWorkHours, -1)}},
         }},
    {.title = "Butler",
     .pay = 10,
     .reseed = true,
     .outcomes =
         {
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 15,
                     .texts = {Text{"While cleaning your masters bedroom you find a twenty sack of "
                                    "weed."}},
                     .before = {SetTo(kWeed, 20), SetTo(kMoney, 10), Add(kWorkHours, -1)}},
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 15,
                     .texts = {Text{"While cleaning your masters house you find $30 and a dime of "
                                    "weed."}},
                     .before = {Add(kWeed, 10), Add(kMoney, 30), Add(kWorkHours, -1)}},
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 14,
                     .texts = {Text{"While cleaning your masters house the dog attacks you and you "
                                    "have to pay% $30 bill"}},
                     .before = {Add(kWorkHours, -1), Add(kMoney, -30)}},
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 12,
                     .texts =
                         {Text{
                              "While cleaing your masters house you get caught by one of the kids"},
                          Text{"And you smoke a fatty with them."}},
                     .before = {Add(kMoney, 10), Add(kBuzz, 3), Add(kWorkHours, -1)}},
         }},
    {.title = "Stripper",
     .pay = 15,
     .reseed = true,
     .outcomes =
         {
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 10,
                     .texts = {Text{"A hot chick puts $10.00 down your g-string"}},
                     .before = {Add(kWorkHours, -1), Add(kMoney, 25)}},
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 12,
                     .texts = {Text{"You make $15.00"}},
                     .before = {Add(kMoney, 15), Add(kWorkHours, -1)}},
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 15,
                     .texts = {Text{"someone throws a twenty sack down your g-string"}},
                     .before = {Add(kWeed, 20), Add(kMoney, 15), Add(kWorkHours, -1)}},
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 13,
                     .texts = {Text{"Some guys beat your ass as you are walking to your car and "
                                    "take all your $ & weed"}},
                     .before = {SetTo(kMoney, 0), SetTo(kWeed, 0), Add(kWorkHours, -1)}},
         }},
    {.title = "Farmer",
     .pay = 10,
     .reseed = false,
     .outcomes =
         {
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 10,
                     .texts = {Text{"The government gives you a $1,000 in subsidising fees."}},
                     .before = {Add(kMoney, 1010), Add(kWorkHours, -1)}},
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 12,
                     .texts = {Text{"You see a few kids smoking a fatt jibber behind a few of"},
                               Text{"your corn fields and you go and smoke it with them."}},
                     .before = {Add(kBuzz, 5), Add(kWorkHours, -1), Add(kMoney, 10)}},
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 11,
                     .texts = {Text{"Your crop comes in pretty good... You harvest a half oz."}},
                     .before = {Add(kWeed, 60), Add(kWorkHours, 10)}},
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 10,
                     .texts =
                         {Text{"your crop is shitty so you don't get to much weed but you make an"},
                          Text{"extra $35"}},
                     .before = {Add(kMoney, 45), Add(kWorkHours, -1)}},
         }},
    {.title = "Televangelest",
     .pay = 1200,
     .reseed = false,
     .outcomes =
         {
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 10,
                     .texts = {Text{"You scam tons of poor saps... nice job!"}},
                     .before = {Add(kMoney, 1300), Add(kWorkHours, -1)}},
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 11,
                     .texts =
                         {Text{"You sucker alot of people but, the government does a back check"},
                          Text{"on you and they take all of the money out of your bank account."}},
                     .before = {SetTo(kBank, 0), Add(kWorkHours, -1)}},
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 12,
                     .texts = {Text{"You con the regular amount of people today..."}},
                     .before = {Add(kMoney, 1200), Add(kWorkHours, -1)}},
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 9,
                     .texts =
                         {Text{
                              "Right as you go on TV you are jumped by some religious people and "},
                          Text{"they beat the hell out of you."}},
                     .before = {SetTo(kMoney, 0), Add(kMoney, 1200), Add(kWorkHours, -1)}},
         }},
    {.title = "FBI agent",
     .pay = 45,
     .reseed = true,
     .outcomes =
         {
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 10,
                     .texts = {Text{"You are called on a drug raid... you raid a crack% ouse and "
                                    "get tons o stuff"}},
                     .before = {Add(kMoney, 45), Add(kWorkHours, -1), Add(kWeed, 25)}},
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 11,
                     .texts = {Text{"You make the regular amount of money Nothing special happend "
                                    "today"}},
                     .before = {Add(kMoney, 45), Add(kWorkHours, 1)}},
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 12,
                     .texts = {Text{"You got shot while on a drug raid.."},
                               Text{"you have to use your pay% to cover the medical bill."}},
                     .before = {Add(kWorkHours, -1)}},
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 15,
                     .texts = {Text{"Nothing happend!!"}},
                     .before = {Add(kWorkHours, -1)}},
         }},
    {.title = "Orthadontist",
     .pay = 35,
     .reseed = true,
     .outcomes =
         {
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 10,
                     .texts = {Text{"While putting on some guys braces you fuck them up and he "
                                    "beats your."},
                               Text{"ass and steals your weed"}},
                     .before = {SetTo(kWeed, 0), Add(kMoney, 35), Add(kWorkHours, -1)}},
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 12,
                     .texts = {Text{"While giving some teenager laughing gas a dime of weed falls "
                                    "out of"},
                               Text{"His jacket so you pick it up and keep it. that is cool"}},
                     .before = {Add(kWeed, 10), Add(kWorkHours, -1), Add(kMoney, 35)}},
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 11,
                     .texts = {Text{"You get jumped and they stick you with needles and clean your "
                                    "teeth"},
                               Text{"Your buzz goes down to 0"}},
                     .before = {SetTo(kBuzz, 0), Add(kMoney, 35), Add(kWorkHours, -1)}},
             Outcome{.screen = ScreenSteps::kClearThenColour,
                     .colour = 2,
                     .texts = {Text{"You find a dime of weed stuck in some kids teeth.. eww..."},
                               Text{"Oh well you are desperate."}},
                     .before = {Add(kMoney, 35), Add(kWeed, 10), Add(kWorkHours, -1)}},
         }},
};
// The table has no written size, so the compiler counts the rows and this line compares that
// count, 24, with kJobCount. Adding or dropping a job therefore needs both the row and the
// constant changed, or the build stops here, next to the table. The plain array is what makes the
// check possible: a std::array declared with kJobCount elements would accept fewer rows without
// complaint and fill the rest with value-initialised jobs, which have no title and no outcomes
// worth showing.
static_assert(std::size(kTable) == kJobCount);

// Tells whether the table is filled in, and is constexpr so that the static_assert below can run
// it during the build. It guards against gaps that aggregate initialisation lets through: members
// and array elements left out of a braced list are quietly value-initialised instead of being
// rejected. It looks for a title, a text and an effect and nothing more. Two rows with the same
// title, an amount that disagrees with its text, or an outcome whose effects forget kWorkHours all
// pass, so those have to be checked by eye when a row is edited.
constexpr bool AllWritten(const std::array<Job, kJobCount>& jobs) {
  // Rows are visited in table order and the first gap ends the search. The result is a single yes
  // or no for the whole table, so a failed build does not name the row; the one edited last is the
  // place to look. Taking each job by reference avoids copying its four outcomes at every step.
  for (const Job& job : jobs) {
    // An untitled row could not be reached by any real job name. It would also change what an
    // empty name does: JobOutcomesFor would match it to that row instead of running off the end
    // and falling back to the first job. Refusing empty titles keeps the fallback the same for an
    // empty name as for an unknown one.
    if (job.title.empty()) return false;
    // Each of the four has to be looked at because WorkShift can land on any of them: Roll 2, 3
    // and 4 pick indexes 1, 2 and 3, and any other Roll picks index 0. A gap in, say, the third
    // outcome would otherwise stay hidden until a player with that job happened to draw a 3. With
    // 24 jobs a full pass covers 96 outcomes.
    for (const Outcome& o : job.outcomes) {
      // Either gap alone is enough to fail. The effects need at least one entry because the hour
      // is itself an effect: WorkShift does not lower WorkHours, so an outcome with an empty list
      // would be a shift that costs nothing and could be repeated without end. One entry is
      // enough, as in the first "Bum" outcome, which holds just Add(kWorkHours, -1). This is a
      // rule for job outcomes, not for Outcome in general; the store's kComingSoon has a text and
      // no effects and is fine there, but would be refused in this table.
      if (TextCount(o) == 0 || EffectCount(o.before) == 0) return false;
    }
  }
  // Reached only when no row returned early, so true means that all titles and all outcomes have
  // passed. A new rule for the table belongs inside the loops, as another early return of false;
  // it must be something the compiler can evaluate, or the static_assert that calls this function
  // no longer builds.
  return true;
}

}  // namespace

// The same rows as kTable, copied at compile time into a std::array, which can be passed to
// AllWritten with its size in the type and searched with begin and end. std::to_array takes its
// length from kTable, so this line too compiles only while the row count equals kJobCount. The
// data is a constant with static storage: it is ready before any code runs, nothing can change it
// during play, and a reference to one of its jobs stays valid for the whole program. Edit the rows
// in kTable, not here.
constexpr std::array<Job, kJobCount> kJobs = std::to_array(kTable);
// The check runs on kJobs rather than kTable because AllWritten takes a std::array, and it has to
// come after the definition, since the compiler needs the finished value. It costs nothing when
// the game runs. A row added with its last outcome missing stops the build here with this message,
// so WorkShift can index any of the four outcomes and run it without first testing whether it was
// filled in.
static_assert(AllWritten(kJobs), "every job needs a title and four written outcomes");

// Finds the job by a straight search through kJobs and returns a reference into that array, so the
// caller gets no copy, must not try to free or change it, and may keep it as long as it likes.
// There is always a job to return: a name that matches no title gives the first row, and no error
// is reported. That means a changed title does not fail loudly. A player whose JobName still holds
// the old spelling would simply start working shifts as "Convinece Store Worker". The name is only
// read during the call.
const Job& JobOutcomesFor(std::string_view job_name) {
  // The comparison is exact, so case, spaces and spelling all count: "bus boy" matches and "Bus
  // Boy" does not. The search stops at the first match, which makes a second row with the same
  // title unreachable. Rows need no sorting, and with 24 of them a linear search once a shift is
  // cheap. For "Doctor" the first two titles fail, the third matches, and the iterator points at
  // index 2. For a name that is not in the table all 24 comparisons fail and the iterator equals
  // end().
  const auto it = std::find_if(kJobs.begin(), kJobs.end(),
                               [job_name](const Job& job) { return job.title == job_name; });
  // The test must come before the dereference, because end() points past the last job and may not
  // be read. front() is valid since the array is never empty. Both branches name an element of
  // kJobs, so the conditional yields a reference to that element and not to a temporary that would
  // be gone on return; keep it so if the fallback changes. As an example, the name "Plumber"
  // matches nothing and gives the first row, so a Roll of 3 then runs the twenty-sack outcome: 5
  // money, 20 weed and one hour less.
  return it != kJobs.end() ? *it : kJobs.front();
}

}  // namespace dankmire
