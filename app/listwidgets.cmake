# The searchable live list: its model, filter, card delegate, the widget that joins them, and the
# shape of the description each list screen gives of itself.
set(_list_dir ${CMAKE_CURRENT_LIST_DIR}/shell)
add_library(tollgate_list STATIC
    ${_list_dir}/icons.cpp ${_list_dir}/icons.h
    ${_list_dir}/livelist.cpp ${_list_dir}/livelist.h
    ${_list_dir}/livelistrows.cpp ${_list_dir}/livelistrows.h
    ${_list_dir}/piecekeyindex.cpp ${_list_dir}/piecekeyindex.h
    ${_list_dir}/recordcarddelegate.cpp ${_list_dir}/recordcarddelegate.h
    ${_list_dir}/recordfilter.cpp ${_list_dir}/recordfilter.h
    ${_list_dir}/recordfilterproxy.cpp ${_list_dir}/recordfilterproxy.h
    ${_list_dir}/recordlistmembers.cpp ${_list_dir}/recordlistmembers.h
    ${_list_dir}/recordlistview.cpp ${_list_dir}/recordlistview.h
    ${_list_dir}/searchablerecordlist.cpp ${_list_dir}/searchablerecordlist.h
    ${_list_dir}/shownrows.cpp ${_list_dir}/shownrows.h
    ${_list_dir}/textsearch.cpp ${_list_dir}/textsearch.h
    ${_list_dir}/theme.cpp ${_list_dir}/theme.h
)
set_target_properties(tollgate_list PROPERTIES AUTORCC ON)
target_include_directories(tollgate_list PUBLIC ${_list_dir})
target_link_libraries(tollgate_list PUBLIC tollgate_backend Qt6::Widgets)
# The icons are SVG files drawn by Qt SVG; a Qt without it (the Windows cross build's) takes
# their rasterised copies instead.
if(TARGET Qt6::Svg)
    target_sources(tollgate_list PRIVATE ${CMAKE_CURRENT_LIST_DIR}/asset/icons.qrc)
    target_link_libraries(tollgate_list PUBLIC Qt6::Svg)
    target_compile_definitions(tollgate_list PUBLIC TOLLGATE_SVG_ICONS)
else()
    target_sources(tollgate_list PRIVATE ${CMAKE_CURRENT_LIST_DIR}/asset/icons/png/icons.qrc)
endif()
unset(_list_dir)
