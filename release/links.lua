-- The guide and the page on the request map become one page: a link to one
-- of them ("map.md", "guide.md#section") becomes a link to the place in
-- the page where its text now stands.
local first_heading = {
  ["guide.md"] = "dad_avaz-the-guide-for-plant-engineers",
  ["map.md"] = "the-request-map-ctutil-map",
}

function Link(link)
  local file, anchor = link.target:match("^([%w_-]+%.md)#?(.*)$")
  if file and first_heading[file] then
    if anchor == "" then anchor = first_heading[file] end
    link.target = "#" .. anchor
  end
  return link
end
