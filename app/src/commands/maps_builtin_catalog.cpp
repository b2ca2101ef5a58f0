// Written by maps_catalog_tool (libs/maps/tools); do not edit by hand.
// The region catalogue compiled into the program.

#include "commands/maps.hpp"

namespace commands::maps {

std::string_view builtin_catalog_text() {
    static constexpr std::string_view text = R"catalog({
 "version": 1,
 "built": "2026-09-24",
 "source": "https://maps.trelvanis.ru/maps/",
 "attribution": "Данные карт © участники OpenStreetMap",
 "regions": [
  {
   "id": "belgorod",
   "name": "Белгородская область",
   "district": "Центральный",
   "file": "belgorod.pmtiles",
   "size": 37300,
   "sha256": "5d5490311c02f24a164c2a45784c0d46ddfda20ed5e20e558270b902a166e7e9",
   "bounds": [
    35.2338,
    49.7536,
    39.3199,
    51.4699
   ],
   "maxzoom": 14
  },
  {
   "id": "bryansk",
   "name": "Брянская область",
   "district": "Центральный",
   "file": "bryansk.pmtiles",
   "size": 45654,
   "sha256": "e3ca8706fc13a2a90f1cbbf236c223b6eda623da4e67db1721e5cbdaa8178675",
   "bounds": [
    31.1972,
    51.7768,
    35.364,
    54.0828
   ],
   "maxzoom": 14
  },
  {
   "id": "vladimir",
   "name": "Владимирская область",
   "district": "Центральный",
   "file": "vladimir.pmtiles",
   "size": 40696,
   "sha256": "2fde0592c8081779aa46d2d1992a8aa008a56a8e3dbaa41d0760c17fda30ef55",
   "bounds": [
    38.2452,
    55.059,
    42.9981,
    56.8747
   ],
   "maxzoom": 14
  },
  {
   "id": "voronezh",
   "name": "Воронежская область",
   "district": "Центральный",
   "file": "voronezh.pmtiles",
   "size": 56601,
   "sha256": "36c15942a8fd6bd593d84e1296efeecba233ba6ab67ffea76e517efacb65b060",
   "bounds": [
    38.0898,
    49.4914,
    42.9555,
    52.1549
   ],
   "maxzoom": 14
  },
  {
   "id": "ivanovo",
   "name": "Ивановская область",
   "district": "Центральный",
   "file": "ivanovo.pmtiles",
   "size": 48709,
   "sha256": "e2399df73cc29ff27d691cbcfbcfb68386eb43e4d73874528d07ac2e4e415d71",
   "bounds": [
    39.3361,
    56.3179,
    43.9122,
    57.8
   ],
   "maxzoom": 14
  },
  {
   "id": "kaluga",
   "name": "Калужская область",
   "district": "Центральный",
   "file": "kaluga.pmtiles",
   "size": 44283,
   "sha256": "b8d789f6a2251240fab13b7f1b29f65f38eae0bcaabe7f3b9c94de6ac221d47a",
   "bounds": [
    33.3741,
    53.2205,
    37.3093,
    55.3696
   ],
   "maxzoom": 14
  },
  {
   "id": "kostroma",
   "name": "Костромская область",
   "district": "Центральный",
   "file": "kostroma.pmtiles",
   "size": 72458,
   "sha256": "8815f2055e552cfc92bed1e3c1d4f24a3493dd30a80541ade60057f6c947b7fe",
   "bounds": [
    40.3353,
    57.2265,
    47.6521,
    59.6824
   ],
   "maxzoom": 14
  },
  {
   "id": "kursk",
   "name": "Курская область",
   "district": "Центральный",
   "file": "kursk.pmtiles",
   "size": 41409,
   "sha256": "715b14630e4a6ff506964a190606517e0a0dab8b9354a1c97e468fe2cd519d26",
   "bounds": [
    34.0294,
    50.8557,
    38.555,
    52.4828
   ],
   "maxzoom": 14
  },
  {
   "id": "lipetsk",
   "name": "Липецкая область",
   "district": "Центральный",
   "file": "lipetsk.pmtiles",
   "size": 29054,
   "sha256": "6368c9f1c80f2d56a21412112b23a6178f11a265c91c0cd17c8c423080700470",
   "bounds": [
    37.6618,
    51.8289,
    40.7526,
    53.6425
   ],
   "maxzoom": 14
  },
  {
   "id": "moscow",
   "name": "Москва и Московская область",
   "district": "Центральный",
   "file": "moscow.pmtiles",
   "size": 74303,
   "sha256": "626cead7e747909600627fa4aafa97d7a2f23d3cf91d69a8bd12301a83b45aa5",
   "bounds": [
    35.1213,
    54.1947,
    40.2564,
    57.0035
   ],
   "maxzoom": 14
  },
  {
   "id": "orel",
   "name": "Орловская область",
   "district": "Центральный",
   "file": "orel.pmtiles",
   "size": 32640,
   "sha256": "877abaedc55a522a4ef77308eaaa94556043f0fc50334ea112d98fa270e1c528",
   "bounds": [
    34.746,
    51.8766,
    38.0886,
    53.6939
   ],
   "maxzoom": 14
  },
  {
   "id": "ryazan",
   "name": "Рязанская область",
   "district": "Центральный",
   "file": "ryazan.pmtiles",
   "size": 50889,
   "sha256": "1eb9004c42edc895739162c6f588ee12090b1e70323df947ce7918c6e4bc092b",
   "bounds": [
    38.6216,
    53.2848,
    42.7495,
    55.3901
   ],
   "maxzoom": 14
  },
  {
   "id": "smolensk",
   "name": "Смоленская область",
   "district": "Центральный",
   "file": "smolensk.pmtiles",
   "size": 53850,
   "sha256": "4ae137e9521c1e1346d0176aa0ac8a5610d2dda557e49259f17c2e5ec0d3e5b7",
   "bounds": [
    30.7128,
    53.3645,
    35.4476,
    56.1246
   ],
   "maxzoom": 14
  },
  {
   "id": "tambov",
   "name": "Тамбовская область",
   "district": "Центральный",
   "file": "tambov.pmtiles",
   "size": 36819,
   "sha256": "556648d54fc4b3f935890d121881efea95b98ad7c4909225248f0b801483ca17",
   "bounds": [
    39.902,
    51.5441,
    43.2872,
    53.8735
   ],
   "maxzoom": 14
  },
  {
   "id": "tver",
   "name": "Тверская область",
   "district": "Центральный",
   "file": "tver.pmtiles",
   "size": 124808,
   "sha256": "b202f8a9cfdd63409c75c5e6cff6c9bdb586f1341725cadc80479c06648dca5a",
   "bounds": [
    30.732,
    55.5817,
    38.358,
    58.9195
   ],
   "maxzoom": 14
  },
  {
   "id": "tula",
   "name": "Тульская область",
   "district": "Центральный",
   "file": "tula.pmtiles",
   "size": 30920,
   "sha256": "5baa22d168a50f3372e45380e99da02046992459263dde3baa27c839d7ae9e3b",
   "bounds": [
    35.8602,
    52.9117,
    38.9718,
    54.8882
   ],
   "maxzoom": 14
  },
  {
   "id": "yaroslavl",
   "name": "Ярославская область",
   "district": "Центральный",
   "file": "yaroslavl.pmtiles",
   "size": 61164,
   "sha256": "97155f705d711fb2eaa20bf54df73669fbc31c2a02cf762727f411bee62b60bb",
   "bounds": [
    37.2966,
    56.4883,
    41.2142,
    59.0038
   ],
   "maxzoom": 14
  },
  {
   "id": "karelia",
   "name": "Республика Карелия",
   "district": "Северо-Западный",
   "file": "karelia.pmtiles",
   "size": 263522,
   "sha256": "3e0ac79a970a754778a77654fc7baa7f4f7384ba97cd56b44eb7f5b29a987de6",
   "bounds": [
    29.227,
    60.5957,
    37.9918,
    66.7343
   ],
   "maxzoom": 14
  },
  {
   "id": "komi",
   "name": "Республика Коми",
   "district": "Северо-Западный",
   "file": "komi.pmtiles",
   "size": 440802,
   "sha256": "a6cec98f4c2aa0dfb90433c2b0668d5acdceac90797dc3c7994c11796f3e2215",
   "bounds": [
    45.3774,
    59.1583,
    66.2593,
    68.4812
   ],
   "maxzoom": 14
  },
  {
   "id": "arkhangelsk",
   "name": "Архангельская область",
   "district": "Северо-Западный",
   "file": "arkhangelsk.pmtiles",
   "size": 1094584,
   "sha256": "31bbbdafef3fdffa4e87b324dd63dce655057e0df0c624006e7fa9f479d5826d",
   "bounds": [
    35.8075,
    60.5961,
    69.0841,
    81.9088
   ],
   "maxzoom": 14
  },
  {
   "id": "nenets",
   "name": "Ненецкий автономный округ",
   "district": "Северо-Западный",
   "file": "nenets.pmtiles",
   "size": 227124,
   "sha256": "ddb1ba851bfd26fed82007005531648f5c8f254b6eab5299219d5b1b279c5f97",
   "bounds": [
    43.2239,
    65.758,
    65.7041,
    70.5297
   ],
   "maxzoom": 14
  },
  {
   "id": "vologda",
   "name": "Вологодская область",
   "district": "Северо-Западный",
   "file": "vologda.pmtiles",
   "size": 144326,
   "sha256": "d272be5bb057889795ee418169423ca163460b0a4016e12f8e68cc1860204223",
   "bounds": [
    34.68,
    58.4402,
    47.1868,
    61.6445
   ],
   "maxzoom": 14
  },
  {
   "id": "kaliningrad",
   "name": "Калининградская область",
   "district": "Северо-Западный",
   "file": "kaliningrad.pmtiles",
   "size": 22542,
   "sha256": "02d5a85c0a7307a5f4ff1f5b42bca9816121af0abbad9f489ffd626ab42dd0e2",
   "bounds": [
    19.5597,
    54.2929,
    22.8981,
    55.34
   ],
   "maxzoom": 14
  },
  {
   "id": "spb",
   "name": "Санкт-Петербург и Ленинградская область",
   "district": "Северо-Западный",
   "file": "spb.pmtiles",
   "size": 139888,
   "sha256": "ca4c4805e91c6eb2065d6976994c35dddb3f0a7a156800fe65d1208fc4d90c19",
   "bounds": [
    26.8947,
    58.3904,
    35.742,
    61.371
   ],
   "maxzoom": 14
  },
  {
   "id": "murmansk",
   "name": "Мурманская область",
   "district": "Северо-Западный",
   "file": "murmansk.pmtiles",
   "size": 229165,
   "sha256": "1e8824b9c740693b13b567bbfa2e7f4310b4410927357aca243e719cb1bb3df3",
   "bounds": [
    28.3603,
    66.0049,
    41.4404,
    80.2249
   ],
   "maxzoom": 14
  },
  {
   "id": "novgorod",
   "name": "Новгородская область",
   "district": "Северо-Западный",
   "file": "novgorod.pmtiles",
   "size": 67532,
   "sha256": "7e36691d8a6d20a8a6fae7c2e4fdaf03ed22d5fc38503d66c089ab909fcd2c69",
   "bounds": [
    29.6033,
    56.8808,
    36.285,
    59.482
   ],
   "maxzoom": 14
  },
  {
   "id": "pskov",
   "name": "Псковская область",
   "district": "Северо-Западный",
   "file": "pskov.pmtiles",
   "size": 72001,
   "sha256": "83307b4edebb4d26af9d4f608f67f1a3cb3982ef710f238e05fcd183ef87e09b",
   "bounds": [
    27.278,
    55.5277,
    31.5608,
    59.0645
   ],
   "maxzoom": 14
  },
  {
   "id": "adygea",
   "name": "Республика Адыгея",
   "district": "Южный",
   "file": "adygea.pmtiles",
   "size": 26039,
   "sha256": "4b74b90d17ef49a6206fa551fd93bf943316397eb42505be1d66bc9c54ea77db",
   "bounds": [
    38.6216,
    43.7013,
    40.8042,
    45.2434
   ],
   "maxzoom": 14
  },
  {
   "id": "kalmykia",
   "name": "Республика Калмыкия",
   "district": "Южный",
   "file": "kalmykia.pmtiles",
   "size": 66132,
   "sha256": "077756a559807c2d1675cca24981341a0ab2b13ca03b985a825b6e9b2276eb20",
   "bounds": [
    41.597,
    44.7018,
    47.5866,
    48.3091
   ],
   "maxzoom": 14
  },
  {
   "id": "krasnodar",
   "name": "Краснодарский край",
   "district": "Южный",
   "file": "krasnodar.pmtiles",
   "size": 72363,
   "sha256": "e3d24b8a0a97ecda34aabf946bf8cbc49275d62e8291ceadee89c3d3f25dd7b3",
   "bounds": [
    36.5273,
    43.3391,
    41.7795,
    46.9129
   ],
   "maxzoom": 14
  },
  {
   "id": "astrakhan",
   "name": "Астраханская область",
   "district": "Южный",
   "file": "astrakhan.pmtiles",
   "size": 51586,
   "sha256": "f86c9dbeebddf4af0fadb1a769743e9b817f17c0afb28b4bc914d52a4dcd11e2",
   "bounds": [
    44.9344,
    45.3988,
    49.3562,
    48.9188
   ],
   "maxzoom": 14
  },
  {
   "id": "volgograd",
   "name": "Волгоградская область",
   "district": "Южный",
   "file": "volgograd.pmtiles",
   "size": 93084,
   "sha256": "d8df013ded7cb3dde3fc56b4d437be04674247f7e97e6a41e5c4f9b9fabafcd7",
   "bounds": [
    41.1174,
    47.3945,
    47.4844,
    51.2905
   ],
   "maxzoom": 14
  },
  {
   "id": "rostov",
   "name": "Ростовская область",
   "district": "Южный",
   "file": "rostov.pmtiles",
   "size": 110488,
   "sha256": "745dfce622ce0f0bf214be7191744e0d458d1116efc0a94dcfb9165be0b7796f",
   "bounds": [
    38.1388,
    45.8967,
    44.3844,
    50.2762
   ],
   "maxzoom": 14
  },
  {
   "id": "crimea",
   "name": "Республика Крым и Севастополь",
   "district": "Южный",
   "file": "crimea.pmtiles",
   "size": 43944,
   "sha256": "9ab6718151fcc8c941ccdd59441677ab9d6e6af9b3cafa2d80151a383d1050b1",
   "bounds": [
    32.4318,
    44.3311,
    36.6885,
    46.2683
   ],
   "maxzoom": 14
  },
  {
   "id": "dpr",
   "name": "Донецкая Народная Республика",
   "district": "Южный",
   "file": "dpr.pmtiles",
   "size": 39294,
   "sha256": "78012b35664452d91ea4be5431871e570adf6417370401d8c0e6c533ee906665",
   "bounds": [
    36.4815,
    46.8257,
    39.1055,
    49.2816
   ],
   "maxzoom": 14
  },
  {
   "id": "lpr",
   "name": "Луганская Народная Республика",
   "district": "Южный",
   "file": "lpr.pmtiles",
   "size": 39019,
   "sha256": "c17c558809c7e3ea0cbbfb0fbd223b9a23eb4f56ecbc5a277151acebf73bf3d3",
   "bounds": [
    37.7975,
    47.7616,
    40.2096,
    50.1127
   ],
   "maxzoom": 14
  },
  {
   "id": "zaporozhye",
   "name": "Запорожская область",
   "district": "Южный",
   "file": "zaporozhye.pmtiles",
   "size": 34831,
   "sha256": "6b23a0330a2462b8c4e622766e531a7e6a661412038a8f99dc0cacf058122d1b",
   "bounds": [
    34.1535,
    46.2052,
    37.2709,
    48.1803
   ],
   "maxzoom": 14
  },
  {
   "id": "kherson",
   "name": "Херсонская область",
   "district": "Южный",
   "file": "kherson.pmtiles",
   "size": 55806,
   "sha256": "0f6c8cd1c095aeb99ff2147fe32b587d6f5b2bd17398992c8f0a30ad87ff5536",
   "bounds": [
    31.4544,
    45.6674,
    35.3294,
    47.6329
   ],
   "maxzoom": 14
  },
  {
   "id": "dagestan",
   "name": "Республика Дагестан",
   "district": "Северо-Кавказский",
   "file": "dagestan.pmtiles",
   "size": 46119,
   "sha256": "84c757ef734e88dd618c6ae463c6390a5460b774ba6b82aa8a1e1a82bf1296a7",
   "bounds": [
    45.0547,
    41.1427,
    48.629,
    45.0506
   ],
   "maxzoom": 14
  },
  {
   "id": "ingushetia",
   "name": "Республика Ингушетия",
   "district": "Северо-Кавказский",
   "file": "ingushetia.pmtiles",
   "size": 10056,
   "sha256": "06b57132f28732400afb7165ec0d1d85f2a32417608a076538faa551589491fc",
   "bounds": [
    44.4484,
    42.5597,
    45.2303,
    43.6698
   ],
   "maxzoom": 14
  },
  {
   "id": "kbr",
   "name": "Кабардино-Балкарская Республика",
   "district": "Северо-Кавказский",
   "file": "kbr.pmtiles",
   "size": 14577,
   "sha256": "0a3289ed983560d38e261869326fad01d46e433864e3057ae8079ab1534cf436",
   "bounds": [
    42.3125,
    42.8369,
    44.4829,
    44.0484
   ],
   "maxzoom": 14
  },
  {
   "id": "kchr",
   "name": "Карачаево-Черкесская Республика",
   "district": "Северо-Кавказский",
   "file": "kchr.pmtiles",
   "size": 17660,
   "sha256": "3f60fd453460f4a45116ef45a7ab1132012eb74da485f8519f635e65cba38393",
   "bounds": [
    40.6398,
    43.1305,
    42.733,
    44.5447
   ],
   "maxzoom": 14
  },
  {
   "id": "north-ossetia",
   "name": "Республика Северная Осетия — Алания",
   "district": "Северо-Кавказский",
   "file": "north-ossetia.pmtiles",
   "size": 14926,
   "sha256": "20b0c93b94286ad76a85d35c3738c3607cf68650dbfd5bb5b9cb105fe67a652c",
   "bounds": [
    43.3363,
    42.5021,
    44.9945,
    43.8807
   ],
   "maxzoom": 14
  },
  {
   "id": "chechnya",
   "name": "Чеченская Республика",
   "district": "Северо-Кавказский",
   "file": "chechnya.pmtiles",
   "size": 18347,
   "sha256": "20c3fb127462edc7ccbe6ca58a5592aaa66b4c09669d099a230ccf6f343fbb79",
   "bounds": [
    44.7886,
    42.4207,
    46.7258,
    44.0653
   ],
   "maxzoom": 14
  },
  {
   "id": "stavropol",
   "name": "Ставропольский край",
   "district": "Северо-Кавказский",
   "file": "stavropol.pmtiles",
   "size": 41284,
   "sha256": "8bda939a2b1fbebc7b63d8851b8fa6699875f9dba497e83e211f1088facc0c37",
   "bounds": [
    40.791,
    43.6021,
    45.7675,
    46.2913
   ],
   "maxzoom": 14
  },
  {
   "id": "bashkortostan",
   "name": "Республика Башкортостан",
   "district": "Приволжский",
   "file": "bashkortostan.pmtiles",
   "size": 124218,
   "sha256": "73005c820516fe63439663a5a705072da152cc53cf1a3858c7016ee823a98ddb",
   "bounds": [
    53.0908,
    51.522,
    60.0248,
    56.5883
   ],
   "maxzoom": 14
  },
  {
   "id": "mari-el",
   "name": "Республика Марий Эл",
   "district": "Приволжский",
   "file": "mari-el.pmtiles",
   "size": 36767,
   "sha256": "911a31b63b2bdf3e27d141a02d7dc1c2d84fe3e91000bed77a507c5ec9db1235",
   "bounds": [
    45.5786,
    55.7781,
    50.2474,
    57.3802
   ],
   "maxzoom": 14
  },
  {
   "id": "mordovia",
   "name": "Республика Мордовия",
   "district": "Приволжский",
   "file": "mordovia.pmtiles",
   "size": 41840,
   "sha256": "b0aabd6327222134bb0a27cfb48ad6bc97b92ad94443a53717c7b30708d81c75",
   "bounds": [
    42.1342,
    53.6114,
    46.7923,
    55.2266
   ],
   "maxzoom": 14
  },
  {
   "id": "tatarstan",
   "name": "Республика Татарстан",
   "district": "Приволжский",
   "file": "tatarstan.pmtiles",
   "size": 102328,
   "sha256": "8584bdeb86886763fd233e567f1d32a13beee0e89717a818ce6fad27d19eab20",
   "bounds": [
    47.1917,
    53.9192,
    54.2811,
    56.726
   ],
   "maxzoom": 14
  },
  {
   "id": "udmurtia",
   "name": "Удмуртская Республика",
   "district": "Приволжский",
   "file": "udmurtia.pmtiles",
   "size": 44194,
   "sha256": "82542ee79d6fdf13b0c45b1561aa235af86d00d4e5e45dc70ad677dfefc8846f",
   "bounds": [
    51.0657,
    55.8068,
    54.4499,
    58.5939
   ],
   "maxzoom": 14
  },
  {
   "id": "chuvashia",
   "name": "Чувашская Республика",
   "district": "Приволжский",
   "file": "chuvashia.pmtiles",
   "size": 31567,
   "sha256": "b1826e65cda4f43411b5b23f3f26f0fda5c159c90776a9f49e3a75d9ddd2e322",
   "bounds": [
    45.8703,
    54.5802,
    48.4623,
    56.3853
   ],
   "maxzoom": 14
  },
  {
   "id": "perm",
   "name": "Пермский край",
   "district": "Приволжский",
   "file": "perm.pmtiles",
   "size": 155529,
   "sha256": "1cd6b2f9546c8d0e89ba90a6b789cb2d7d6748be35b908bb4b7a0ac2407775eb",
   "bounds": [
    51.7242,
    56.0497,
    59.5222,
    61.7321
   ],
   "maxzoom": 14
  },
  {
   "id": "kirov",
   "name": "Кировская область",
   "district": "Приволжский",
   "file": "kirov.pmtiles",
   "size": 145105,
   "sha256": "ff5716d21d88503a31eb8b31fd197eb271a332770920f95ef0666959dbd9548b",
   "bounds": [
    46.2515,
    56.023,
    53.9707,
    61.109
   ],
   "maxzoom": 14
  },
  {
   "id": "nizhny-novgorod",
   "name": "Нижегородская область",
   "district": "Приволжский",
   "file": "nizhny-novgorod.pmtiles",
   "size": 105476,
   "sha256": "5e973dcb7226f21c3b4fba0ae719040c503a40006aa151e55bb6d3f7f58c093c",
   "bounds": [
    41.7317,
    54.421,
    47.8187,
    58.1391
   ],
   "maxzoom": 14
  },
  {
   "id": "orenburg",
   "name": "Оренбургская область",
   "district": "Приволжский",
   "file": "orenburg.pmtiles",
   "size": 131230,
   "sha256": "4bb44d4accfc0daf3a7297eba8d2dadeae7f49ad0dbecb7c50ef8d6064178e4f",
   "bounds": [
    50.717,
    50.4247,
    61.7135,
    54.4271
   ],
   "maxzoom": 14
  },
  {
   "id": "penza",
   "name": "Пензенская область",
   "district": "Приволжский",
   "file": "penza.pmtiles",
   "size": 41266,
   "sha256": "33c4885ab9457c7cd70f3cd1720432f171e7231c62e30758fbb4e22bd217e3ae",
   "bounds": [
    42.0373,
    52.2662,
    47.0335,
    54.0669
   ],
   "maxzoom": 14
  },
  {
   "id": "samara",
   "name": "Самарская область",
   "district": "Приволжский",
   "file": "samara.pmtiles",
   "size": 59706,
   "sha256": "79245b746399463effafe955c5ad6ff55c8c0c4f42ca93d212877a71ac1481fb",
   "bounds": [
    47.8949,
    51.7096,
    52.5887,
    54.7264
   ],
   "maxzoom": 14
  },
  {
   "id": "saratov",
   "name": "Саратовская область",
   "district": "Приволжский",
   "file": "saratov.pmtiles",
   "size": 85299,
   "sha256": "55d372b23b79cb37fc44b3fe2951e7a831a637eda777602e3fc8a03367e8aaab",
   "bounds": [
    42.4296,
    49.7596,
    50.8447,
    52.8601
   ],
   "maxzoom": 14
  },
  {
   "id": "ulyanovsk",
   "name": "Ульяновская область",
   "district": "Приволжский",
   "file": "ulyanovsk.pmtiles",
   "size": 62934,
   "sha256": "19a30d0da5ff4206094132cf7b7f89cb7d1159c4596a217a00c91cb48ccf4734",
   "bounds": [
    45.7415,
    52.5169,
    50.3065,
    55.0664
   ],
   "maxzoom": 14
  },
  {
   "id": "kurgan",
   "name": "Курганская область",
   "district": "Уральский",
   "file": "kurgan.pmtiles",
   "size": 57173,
   "sha256": "28f02a5760d3f7be2a725b23b43f0abf50db260187af160072d4e5026a2c2616",
   "bounds": [
    61.9169,
    54.1126,
    68.7844,
    56.8918
   ],
   "maxzoom": 14
  },
  {
   "id": "sverdlovsk",
   "name": "Свердловская область",
   "district": "Уральский",
   "file": "sverdlovsk.pmtiles",
   "size": 136075,
   "sha256": "8bd99d4a02661012fc03ab37e9ac17155205c900c916d35edc11fb47fc0a0613",
   "bounds": [
    57.1687,
    56.0039,
    66.2471,
    62.0432
   ],
   "maxzoom": 14
  },
  {
   "id": "tyumen",
   "name": "Тюменская область",
   "district": "Уральский",
   "file": "tyumen.pmtiles",
   "size": 132839,
   "sha256": "187c1724ca8da626ad3113295e8d395e0f4d5ffbbe48e4a32399edf8dbaa2df6",
   "bounds": [
    64.7773,
    55.0821,
    75.2095,
    60.0393
   ],
   "maxzoom": 14
  },
  {
   "id": "khmao",
   "name": "Ханты-Мансийский автономный округ — Югра",
   "district": "Уральский",
   "file": "khmao.pmtiles",
   "size": 360132,
   "sha256": "8ba3739612db49aa59a9fe7db5210781df13127942c1abaf3b0ac95bc40a51e4",
   "bounds": [
    59.1731,
    58.539,
    86.024,
    65.7671
   ],
   "maxzoom": 14
  },
  {
   "id": "yanao",
   "name": "Ямало-Ненецкий автономный округ",
   "district": "Уральский",
   "file": "yanao.pmtiles",
   "size": 561391,
   "sha256": "385b1ee6c337b281618a44435f3eef3d693f1460ad538706607bb52ebfd213eb",
   "bounds": [
    61.9686,
    62.1281,
    86.0804,
    73.629
   ],
   "maxzoom": 14
  },
  {
   "id": "chelyabinsk",
   "name": "Челябинская область",
   "district": "Уральский",
   "file": "chelyabinsk.pmtiles",
   "size": 96100,
   "sha256": "306f520ff348feb0b44f7c27bda8f57aad52666ad1c2f023533bb0b0939eda4b",
   "bounds": [
    57.0862,
    51.9425,
    63.3894,
    56.4258
   ],
   "maxzoom": 14
  },
  {
   "id": "altai-republic",
   "name": "Республика Алтай",
   "district": "Сибирский",
   "file": "altai-republic.pmtiles",
   "size": 70982,
   "sha256": "64b0b670c34085e71e41490772cc06cca83af6107b521d17db257db4776925b5",
   "bounds": [
    83.9548,
    49.0211,
    89.9193,
    52.7178
   ],
   "maxzoom": 14
  },
  {
   "id": "tuva",
   "name": "Республика Тыва",
   "district": "Сибирский",
   "file": "tuva.pmtiles",
   "size": 112261,
   "sha256": "d004b42fe4639dc62f6f8535551c5151cca98dc9ecf38c85d9bbe1d2da75a50b",
   "bounds": [
    88.6859,
    49.6756,
    99.2996,
    53.7789
   ],
   "maxzoom": 14
  },
  {
   "id": "khakassia",
   "name": "Республика Хакасия",
   "district": "Сибирский",
   "file": "khakassia.pmtiles",
   "size": 68181,
   "sha256": "2eea308a5072c7da57dc47a5638346e2d6ef2c8347ae62717a531d1a48ff651e",
   "bounds": [
    87.7851,
    51.2663,
    91.8965,
    55.4955
   ],
   "maxzoom": 14
  },
  {
   "id": "altai-krai",
   "name": "Алтайский край",
   "district": "Сибирский",
   "file": "altai-krai.pmtiles",
   "size": 107479,
   "sha256": "ea50aedb73f76276eeb2af946095cca1d8fe02316f7eb434a9f0f007a1bb05e0",
   "bounds": [
    77.7346,
    50.5845,
    87.2372,
    54.5382
   ],
   "maxzoom": 14
  },
  {
   "id": "krasnoyarsk",
   "name": "Красноярский край",
   "district": "Сибирский",
   "file": "krasnoyarsk.pmtiles",
   "size": 2024616,
   "sha256": "8f8ad5708a7586d2b61f1ee92e418a7663ee3a094765ccd32055024559882a97",
   "bounds": [
    76.0012,
    51.7313,
    113.9402,
    81.3387
   ],
   "maxzoom": 14
  },
  {
   "id": "irkutsk",
   "name": "Иркутская область",
   "district": "Сибирский",
   "file": "irkutsk.pmtiles",
   "size": 654378,
   "sha256": "17dd2ff574d96749c32e8d31002b97dbb07188076fbb294530388f510d52c9de",
   "bounds": [
    95.6029,
    51.0818,
    119.1824,
    64.3497
   ],
   "maxzoom": 14
  },
  {
   "id": "kemerovo",
   "name": "Кемеровская область — Кузбасс",
   "district": "Сибирский",
   "file": "kemerovo.pmtiles",
   "size": 90048,
   "sha256": "da8f585f5b28c892f6dd25daf45f0aba54c825e147457c0bfafc8690f9f730df",
   "bounds": [
    84.3604,
    52.1179,
    89.4993,
    56.8829
   ],
   "maxzoom": 14
  },
  {
   "id": "novosibirsk",
   "name": "Новосибирская область",
   "district": "Сибирский",
   "file": "novosibirsk.pmtiles",
   "size": 107111,
   "sha256": "c77920654a217cf4fc958dbf0e4d81089767f04b96de64dc6354830722ce26ea",
   "bounds": [
    75.0387,
    53.2775,
    85.1296,
    57.3001
   ],
   "maxzoom": 14
  },
  {
   "id": "omsk",
   "name": "Омская область",
   "district": "Сибирский",
   "file": "omsk.pmtiles",
   "size": 91507,
   "sha256": "09de055c58dbce5cb14da6d848ee2b92a4437b0882136ee63090a3bc5eac1cee",
   "bounds": [
    70.3342,
    53.38,
    76.369,
    58.6311
   ],
   "maxzoom": 14
  },
  {
   "id": "tomsk",
   "name": "Томская область",
   "district": "Сибирский",
   "file": "tomsk.pmtiles",
   "size": 153201,
   "sha256": "ad03e4a46ddbd7219330787c493668ffab92ab73f1fd9cdd53e20fddacb0ce24",
   "bounds": [
    75.019,
    55.6305,
    89.4407,
    61.0971
   ],
   "maxzoom": 14
  },
  {
   "id": "buryatia",
   "name": "Республика Бурятия",
   "district": "Дальневосточный",
   "file": "buryatia.pmtiles",
   "size": 304155,
   "sha256": "082ce0036b849a28d8623a8a694b88725d1a5f711e57fa190514be5d80f8a9a3",
   "bounds": [
    98.5794,
    49.9175,
    116.9774,
    57.2935
   ],
   "maxzoom": 14
  },
  {
   "id": "yakutia",
   "name": "Республика Саха (Якутия)",
   "district": "Дальневосточный",
   "file": "yakutia.pmtiles",
   "size": 1770978,
   "sha256": "8c427a83541b17a741d014de8156cd83ce9e1be2ed10257c23b1aed3768b9466",
   "bounds": [
    105.49,
    55.4153,
    162.8972,
    77.1759
   ],
   "maxzoom": 14
  },
  {
   "id": "zabaykalsky",
   "name": "Забайкальский край",
   "district": "Дальневосточный",
   "file": "zabaykalsky.pmtiles",
   "size": 282523,
   "sha256": "e14d29eb4fcf292d77bea0a45a4e7ba66477ac13c4f0cdb97820f9fddc013a4f",
   "bounds": [
    107.6946,
    49.0844,
    122.1887,
    58.4578
   ],
   "maxzoom": 14
  },
  {
   "id": "kamchatka",
   "name": "Камчатский край",
   "district": "Дальневосточный",
   "file": "kamchatka.pmtiles",
   "size": 304733,
   "sha256": "113f7be22c1693bbb4ed8131bb669b90dcaba6fefd4be43f0c27101f502afd2a",
   "bounds": [
    155.5011,
    50.8139,
    174.5624,
    64.9841
   ],
   "maxzoom": 14
  },
  {
   "id": "primorsky",
   "name": "Приморский край",
   "district": "Дальневосточный",
   "file": "primorsky.pmtiles",
   "size": 135446,
   "sha256": "79dca5afb95e47a2f8e1cfe43c376d77b9084878711fd14bc72366dc5938c76e",
   "bounds": [
    130.3297,
    42.245,
    139.0764,
    48.495
   ],
   "maxzoom": 14
  },
  {
   "id": "khabarovsk",
   "name": "Хабаровский край",
   "district": "Дальневосточный",
   "file": "khabarovsk.pmtiles",
   "size": 456472,
   "sha256": "694717823bf7e99f8038cfe797faa9a456479c9dfc0f4a15bc0b6c3636c759ae",
   "bounds": [
    130.3414,
    46.5759,
    147.2088,
    62.6246
   ],
   "maxzoom": 14
  },
  {
   "id": "amur",
   "name": "Амурская область",
   "district": "Дальневосточный",
   "file": "amur.pmtiles",
   "size": 245716,
   "sha256": "d63d6e63da2e61aea546e4c3a9893b4b0601cf438540936fe0cc8f935ee0c35e",
   "bounds": [
    119.6196,
    48.8033,
    135.0065,
    57.0905
   ],
   "maxzoom": 14
  },
  {
   "id": "magadan",
   "name": "Магаданская область",
   "district": "Дальневосточный",
   "file": "magadan.pmtiles",
   "size": 263025,
   "sha256": "0faaf3666b8bb1222ece8c4b31c10f87856e7b1b110ebaad3e1ecc05b969479f",
   "bounds": [
    144.6685,
    58.7826,
    163.5104,
    66.4094
   ],
   "maxzoom": 14
  },
  {
   "id": "sakhalin",
   "name": "Сахалинская область",
   "district": "Дальневосточный",
   "file": "sakhalin.pmtiles",
   "size": 156455,
   "sha256": "1f38b61ff32ca3b521adef144df33b3b100e66cc1c640729e16939ce6e3bfb94",
   "bounds": [
    141.5887,
    43.3523,
    156.5609,
    54.4769
   ],
   "maxzoom": 14
  },
  {
   "id": "jewish",
   "name": "Еврейская автономная область",
   "district": "Дальневосточный",
   "file": "jewish.pmtiles",
   "size": 34664,
   "sha256": "ae9cbf16f673c7a86194d07f467d28414b4c68cc7cd8943b38b3e5173ecff8e3",
   "bounds": [
    130.4799,
    47.6117,
    135.0368,
    49.5354
   ],
   "maxzoom": 14
  },
  {
   "id": "chukotka",
   "name": "Чукотский автономный округ",
   "district": "Дальневосточный",
   "file": "chukotka.pmtiles",
   "size": 496730,
   "sha256": "a36063ab87427172fe5b66068934c33837b324cf1a034dad6eca730c887274c0",
   "bounds": [
    -180.05,
    61.7646,
    180.05,
    71.65
   ],
   "maxzoom": 14
  }
 ]
})catalog";
    return text;
}

}  // namespace commands::maps
