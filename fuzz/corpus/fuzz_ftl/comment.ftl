a = b
# comment
